// The master's transaction over a real pseudo-terminal pair, the test playing the module with
// its answers timed: one frame ends where the line falls silent for 3.5 characters, and the
// deadline covers the whole answer.
#include "tst_rtumaster.h"

#include "link/portsettings.h"
#include "link/rtumaster.h"
#include "link/serialcomm.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"
#include "ptymodule.h"
#include "tests/protocol/replybuilder.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace rtu;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(rtu::TransactionOutcome)
Q_DECLARE_METATYPE(rtu::RequestOutcome)

namespace {

// At 1200 baud 8N1 the frame silence is 29 ms: wide enough for a loaded machine's sleeps.
constexpr const char* kSlowLine = "1200";
const ByteString kAnswer("\x01\x10\x00\x14\x00\x01\x01\xCF", 8);

struct Piece {
    int pauseMs; // before the piece
    int length;  // bytes of kAnswer, from where the last piece ended
};

} // namespace

void TestRtuMaster::answerIsFramedByTheLinesSilence_data() {
    QTest::addColumn<QList<int>>("pieces"); // pause, length, pause, length, ...
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<TransactionOutcome>("outcome");
    QTest::addColumn<int>("framedLength");
    QTest::newRow("whole") << QList<int>{20, 8} << 1000 << TransactionOutcome::Answered << 8;
    QTest::newRow("gap shorter than the silence")
        << QList<int>{20, 4, 5, 4} << 1000 << TransactionOutcome::Answered << 8;
    QTest::newRow("gap longer than the silence ends the frame")
        << QList<int>{20, 4, 300, 4} << 1000 << TransactionOutcome::Answered << 4;
    QTest::newRow("nothing") << QList<int>{} << 150 << TransactionOutcome::NoAnswer << 0;
    QTest::newRow("begins in time, ends after the deadline")
        << QList<int>{100, 2, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1} << 130
        << TransactionOutcome::Late << 8;
}

void TestRtuMaster::answerIsFramedByTheLinesSilence() {
    QFETCH(QList<int>, pieces);
    QFETCH(int, deadlineMs);
    QFETCH(TransactionOutcome, outcome);
    QFETCH(int, framedLength);
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyBaudRateText(port, kSlowLine);
    port.Open();
    QVERIFY(port.Connected());
    RtuMaster master(port);
    QCOMPARE(master.FrameSilence().count(), 29167LL);

    const ByteString request = RelayCommand(1, 1, RelayState::On);
    std::thread answering([&] {
        if (module.Receive(request.size()) != request) {
            return;
        }
        std::size_t at = 0;
        for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pieces[i]));
            module.Send(kAnswer.substr(at, static_cast<std::size_t>(pieces[i + 1])));
            at += static_cast<std::size_t>(pieces[i + 1]);
        }
    });
    const TransactionResult result =
        master.Transact(request, std::chrono::milliseconds(deadlineMs));
    answering.join();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.answer, kAnswer.substr(0, static_cast<std::size_t>(framedLength)));
    if (framedLength > 0) {
        QVERIFY(result.responseTime >= std::chrono::milliseconds(pieces[0]));
    }
}

void TestRtuMaster::lateAnswerIsDrainedBeforeTheNextRequest() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyBaudRateText(port, kSlowLine);
    port.Open();
    RtuMaster master(port);
    std::vector<std::pair<bool, ByteString>> seen;
    master.SetFrameTap([&seen](bool sent, const ByteString& frame) {
        seen.push_back({sent, frame});
    });
    const ByteString request = ReadAllRequest(1);
    std::thread answering([&] {
        module.Receive(request.size());
        std::this_thread::sleep_for(200ms); // after the 100 ms deadline
        module.Send(kAnswer);
    });
    const TransactionResult result = master.Transact(request, 100ms);
    QCOMPARE(result.outcome, TransactionOutcome::NoAnswer);
    QCOMPARE(master.DrainLine(250ms, 1000ms), kAnswer);
    answering.join();
    QCOMPARE(port.ReadString(), ByteString()); // nothing left for the next request
    QCOMPARE(seen.size(), std::size_t(2));
    QVERIFY(seen[0].first);
    QCOMPARE(seen[1].second, kAnswer); // the traffic log still sees what was dropped
    // A quiet line is left at once.
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(master.DrainLine(50ms, 1000ms), ByteString());
    QVERIFY(std::chrono::steady_clock::now() - start < 1000ms);
}

void TestRtuMaster::requestIsRetriedUntilAnsweredOrRefused_data() {
    QTest::addColumn<QByteArray>("reply"); // to every try; empty: none
    QTest::addColumn<RequestOutcome>("outcome");
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("moduleSpoke");
    auto framed = [](const char* hex) {
        const ByteString body = FromHex(hex);
        return QByteArray::fromStdString(body + ModbusCRC(body));
    };
    ReplyBuilder otherModule;
    otherModule.address = 2;
    QByteArray badCrc = QByteArray::fromStdString(ReplyBuilder{}.Build());
    badCrc.back() = static_cast<char>(~badCrc.back());
    QTest::newRow("answered") << QByteArray::fromStdString(ReplyBuilder{}.Build())
                              << RequestOutcome::Answered << 1 << true;
    // The module's own refusal: asking again gets the same.
    QTest::newRow("exception") << framed("01 83 02") << RequestOutcome::Exception << 1 << true;
    QTest::newRow("exception from another address")
        << framed("02 83 02") << RequestOutcome::OtherAnswer << 3 << true;
    QTest::newRow("another module's answer") << QByteArray::fromStdString(otherModule.Build())
                                             << RequestOutcome::OtherAnswer << 3 << true;
    QTest::newRow("bad CRC") << badCrc << RequestOutcome::Corrupted << 3 << false;
    QTest::newRow("nothing") << QByteArray() << RequestOutcome::NoAnswer << 3 << false;
}

// A read-all with two retries, the module answering every try the same way.
void TestRtuMaster::requestIsRetriedUntilAnsweredOrRefused() {
    QFETCH(QByteArray, reply);
    QFETCH(RequestOutcome, outcome);
    QFETCH(int, tries);
    QFETCH(bool, moduleSpoke);
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyBaudRateText(port, "115200");
    port.Open();
    QVERIFY(port.Connected());
    RtuMaster master(port);
    const ByteString request = ReadAllRequest(1);
    std::atomic<bool> done{false};
    std::thread answering([&] {
        ByteString heard;
        while (!done) {
            heard += module.Receive(request.size() - heard.size(), 20ms);
            if (heard.size() == request.size()) {
                heard.clear();
                module.Send(reply.toStdString());
            }
        }
    });
    const RequestResult result = master.Request(request, 200ms, 2);
    done = true;
    answering.join();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.tries, tries);
    QCOMPARE(result.moduleSpoke, moduleSpoke);
    QCOMPARE(result.Answered(), outcome == RequestOutcome::Answered);
    if (result.Answered()) {
        QCOMPARE(result.answer, reply.toStdString());
    }
}

// A second stop request: the try in progress ends as it does, then nothing more is sent and the
// line is not waited on: an answer coming after the deadline is left where it is.
void TestRtuMaster::givenUpRequestEndsAfterTheTryInProgress() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyBaudRateText(port, "115200");
    port.Open();
    QVERIFY(port.Connected());
    RtuMaster master(port);
    std::atomic<bool> giveUp{false};
    master.SetGiveUpFlag(&giveUp);
    const ByteString request = ReadAllRequest(1);
    std::thread answering([&] {
        module.Receive(request.size()); // the first try is out: the operator gives up
        giveUp = true;
        std::this_thread::sleep_for(150ms); // past the deadline, within the quiet-line wait
        module.Send(kAnswer);
    });
    const RequestResult result = master.Request(request, 100ms, 5);
    answering.join();
    QCOMPARE(result.outcome, RequestOutcome::NoAnswer);
    QCOMPARE(result.tries, 1);
    ByteString left;
    QTRY_COMPARE_WITH_TIMEOUT((left += port.ReadString(), left), kAnswer, 2000);
    QCOMPARE(module.ReceiveQueued(), ByteString()); // no second try went out
}

// The first try's answer comes in two pieces, further apart than a frame's silence: the first
// piece is framed alone and fails its CRC. The rest must not run into the retry's answer.
void TestRtuMaster::restOfABrokenAnswerIsLetPassBeforeTheRetry() {
    PtyModule module;
    SerialComm port;
    port.DeviceName = module.SlavePath();
    ApplyBaudRateText(port, "115200");
    port.Open();
    QVERIFY(port.Connected());
    RtuMaster master(port);
    const ByteString request = RelayCommand(1, 1, RelayState::On);
    const ByteString answer = request.substr(0, 6) + ModbusCRC(request.substr(0, 6));
    std::thread answering([&] {
        module.Receive(request.size());
        module.Send(answer.substr(0, 4));
        std::this_thread::sleep_for(50ms);
        module.Send(answer.substr(4));
        if (module.Receive(request.size()) == request) { // the retry
            module.Send(answer);
        }
    });
    const RequestResult result = master.Request(request, 200ms, 2);
    answering.join();
    QCOMPARE(result.outcome, RequestOutcome::Answered);
    QCOMPARE(result.tries, 2);
    QCOMPARE(result.answer, answer);
}
