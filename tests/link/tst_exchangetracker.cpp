// Matching what comes back to the requests that went out, with the times given by the test.
#include "tst_exchangetracker.h"

#include "link/exchangetracker.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"
#include "tests/protocol/replybuilder.h"

#include <QTest>

using namespace rtu;
using namespace std::chrono_literals;
using Clock = ExchangeTracker::Clock;

Q_DECLARE_METATYPE(rtu::ExchangeKind)
Q_DECLARE_METATYPE(rtu::ExchangeOutcome)

namespace {

const Clock::time_point t0 = Clock::time_point() + 1h;
const WireTime k9600(9600, 10.0);

QByteArray Bytes(const ByteString& s) {
    return QByteArray::fromStdString(s);
}

ByteString Framed(const char* hex) {
    ByteString body = FromHex(hex);
    return body + ModbusCRC(body);
}

ByteString StatusReply(unsigned char address = 1) {
    ReplyBuilder builder;
    builder.analog[0] = 1.5f;
    builder.address = address;
    return builder.Build();
}

ByteString BadCrc(ByteString frame) {
    frame.back() = static_cast<char>(~frame.back());
    return frame;
}

std::vector<ExchangeOutcome> Outcomes(const std::vector<ExchangeRecord>& records) {
    std::vector<ExchangeOutcome> outcomes;
    for (const ExchangeRecord& r : records) {
        outcomes.push_back(r.outcome);
    }
    return outcomes;
}

void Append(std::vector<ExchangeRecord>& to, const std::vector<ExchangeRecord>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

void TestExchangeTracker::endings_data() {
    QTest::addColumn<ExchangeKind>("kind");
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<ExchangeOutcome>("outcome");
    QTest::addColumn<int>("exceptionCode");

    const auto read = ExchangeKind::ReadAll;
    const auto relay = ExchangeKind::RelayCommand;
    const ByteString reply = StatusReply();
    QByteArrayList oneByOne;
    for (const char byte : reply) {
        oneByOne << QByteArray(1, byte);
    }
    const ByteString echo = Framed("01 10 00 14 00 01"); // relay 1 of address 1

    QTest::newRow("status reply") << read << QByteArrayList{Bytes(reply)}
                                  << ExchangeOutcome::Answered << 0;
    QTest::newRow("status reply in two blocks")
        << read << QByteArrayList{Bytes(reply.substr(0, 20)), Bytes(reply.substr(20))}
        << ExchangeOutcome::Answered << 0;
    QTest::newRow("status reply a byte at a time")
        << read << oneByOne << ExchangeOutcome::Answered << 0;
    QTest::newRow("status reply, bad CRC")
        << read << QByteArrayList{Bytes(BadCrc(reply))} << ExchangeOutcome::CrcFailure << 0;
    QTest::newRow("part of a reply, then silence")
        << read << QByteArrayList{Bytes(reply.substr(0, 30))} << ExchangeOutcome::CrcFailure << 0;
    QTest::newRow("silence") << read << QByteArrayList{} << ExchangeOutcome::NoAnswer << 0;
    QTest::newRow("exception") << read << QByteArrayList{Bytes(Framed("01 83 02"))}
                               << ExchangeOutcome::Exception << 2;
    QTest::newRow("exception in two blocks")
        << read << QByteArrayList{Bytes(FromHex("01 83")), Bytes(Framed("01 83 02").substr(2))}
        << ExchangeOutcome::Exception << 2;
    QTest::newRow("exception, bad CRC") << read << QByteArrayList{Bytes(BadCrc(Framed("01 83 02")))}
                                        << ExchangeOutcome::CrcFailure << 0;
    QTest::newRow("exception from another address")
        << read << QByteArrayList{Bytes(Framed("02 83 02"))} << ExchangeOutcome::OtherAnswer << 0;
    QTest::newRow("status reply of another address")
        << read << QByteArrayList{Bytes(StatusReply(2))} << ExchangeOutcome::OtherAnswer << 0;
    QTest::newRow("relay echo where a status reply was due")
        << read << QByteArrayList{Bytes(echo)} << ExchangeOutcome::OtherAnswer << 0;
    QTest::newRow("longer frame with a good CRC")
        << read
        << QByteArrayList{Bytes(Framed((Bytes(reply.substr(0, 51)).toHex(' ') + " 00 00").data()))}
        << ExchangeOutcome::OtherAnswer << 0;

    QTest::newRow("relay echo") << relay << QByteArrayList{Bytes(echo)} << ExchangeOutcome::Answered
                                << 0;
    QTest::newRow("relay echo of another register")
        << relay << QByteArrayList{Bytes(Framed("01 10 00 15 00 01"))}
        << ExchangeOutcome::OtherAnswer << 0;
    QTest::newRow("relay echo, bad CRC")
        << relay << QByteArrayList{Bytes(BadCrc(echo))} << ExchangeOutcome::CrcFailure << 0;
    QTest::newRow("relay exception")
        << relay << QByteArrayList{Bytes(Framed("01 90 04"))} << ExchangeOutcome::Exception << 4;
    QTest::newRow("relay silence") << relay << QByteArrayList{} << ExchangeOutcome::NoAnswer << 0;
}

// Every request ends exactly once, with the outcome its answer deserves.
void TestExchangeTracker::endings() {
    QFETCH(ExchangeKind, kind);
    QFETCH(QByteArrayList, blocks);
    QFETCH(ExchangeOutcome, outcome);
    QFETCH(int, exceptionCode);

    ExchangeTracker tracker;
    const ByteString request =
        kind == ExchangeKind::ReadAll ? ReadAllRequest(1) : RelayCommand(1, 1, RelayState::On);
    QVERIFY(tracker.Sent(kind, request, t0, k9600).empty());
    std::vector<ExchangeRecord> ended;
    for (const QByteArray& block : blocks) {
        Append(ended, tracker.Received(block.toStdString(), t0 + 10ms));
    }
    Append(ended, tracker.Expire(t0 + 10s));
    QCOMPARE(ended.size(), std::size_t{1});
    const ExchangeRecord& record = ended.front();
    QCOMPARE(record.kind, kind);
    QCOMPARE(record.outcome, outcome);
    QCOMPARE(record.exceptionCode, exceptionCode);
    const bool valuesDue = kind == ExchangeKind::ReadAll && outcome == ExchangeOutcome::Answered;
    QCOMPARE(record.values.has_value(), valuesDue);
    if (valuesDue) {
        QCOMPARE(record.values->analog[0], 1.5f);
    }
    QVERIFY(record.endedAt != std::chrono::system_clock::time_point());
    QCOMPARE(tracker.Waiting(), std::size_t{0});
}

void TestExchangeTracker::deadlineFollowsTheLine_data() {
    QTest::addColumn<ExchangeKind>("kind");
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("bitsPerCharacter");
    QTest::addColumn<double>("deadlineMs"); // after the send
    // Read: 8 request and 53 reply bytes, each followed by 3.5 characters of silence; a relay
    // command is 11 bytes and its echo 8. The margin is 500 ms.
    QTest::newRow("read at 9600 8N1") << ExchangeKind::ReadAll << 9600 << 10.0 << 570.83;
    QTest::newRow("read at 1200 8N1") << ExchangeKind::ReadAll << 1200 << 10.0 << 1066.67;
    QTest::newRow("read at 1200 8E2") << ExchangeKind::ReadAll << 1200 << 12.0 << 1180.0;
    QTest::newRow("relay at 9600 8N1") << ExchangeKind::RelayCommand << 9600 << 10.0 << 527.08;
    QTest::newRow("read at 300 8N1") << ExchangeKind::ReadAll << 300 << 10.0 << 2766.67;
}

void TestExchangeTracker::deadlineFollowsTheLine() {
    QFETCH(ExchangeKind, kind);
    QFETCH(int, baud);
    QFETCH(double, bitsPerCharacter);
    QFETCH(double, deadlineMs);

    ExchangeTracker tracker;
    const ByteString request =
        kind == ExchangeKind::ReadAll ? ReadAllRequest(1) : RelayCommand(1, 2, RelayState::Off);
    tracker.Sent(kind, request, t0, WireTime(baud, bitsPerCharacter));
    const auto deadline =
        t0 + std::chrono::microseconds(static_cast<long long>(deadlineMs * 1000.0));
    QVERIFY(tracker.Expire(deadline - 2ms).empty());
    QCOMPARE(Outcomes(tracker.Expire(deadline + 2ms)),
             std::vector<ExchangeOutcome>{ExchangeOutcome::NoAnswer});
}

// At 1200 baud a read every 500 ms is sent while the one before is still on the line: the
// second one's time starts when the line is free of the first.
void TestExchangeTracker::queuedRequestCountsFromTheLineFree() {
    ExchangeTracker tracker;
    const WireTime line(1200, 10.0);
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0, line);
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0 + 500ms, line);
    // First: 566.67 + 500 ms. Second: from 566.67 ms, another 566.67 + 500 ms.
    QCOMPARE(Outcomes(tracker.Expire(t0 + 1070ms)),
             std::vector<ExchangeOutcome>{ExchangeOutcome::NoAnswer});
    QVERIFY(tracker.Expire(t0 + 1630ms).empty());
    QCOMPARE(Outcomes(tracker.Expire(t0 + 1636ms)),
             std::vector<ExchangeOutcome>{ExchangeOutcome::NoAnswer});
}

void TestExchangeTracker::twoAnswersInOneBlock() {
    ExchangeTracker tracker;
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0, k9600);
    tracker.Sent(ExchangeKind::RelayCommand, RelayCommand(1, 1, RelayState::On), t0 + 20ms, k9600);
    const auto ended = tracker.Received(StatusReply() + Framed("01 10 00 14 00 01"), t0 + 200ms);
    QCOMPARE(ended.size(), std::size_t{2});
    QCOMPARE(ended[0].kind, ExchangeKind::ReadAll);
    QCOMPARE(ended[0].outcome, ExchangeOutcome::Answered);
    QCOMPARE(ended[1].kind, ExchangeKind::RelayCommand);
    QCOMPARE(ended[1].outcome, ExchangeOutcome::Answered);
}

void TestExchangeTracker::overtakenExchange_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("quietReadMs");   // a receive poll found nothing then; < 0: none
    QTest::addColumn<bool>("partReceived"); // part of the first answer has come in
    QTest::addColumn<bool>("firstGivenUp");
    // At 9600 baud the read's line time is 70.83 ms; given up once a poll 200 ms past it found
    // the line quiet.
    QTest::newRow("9600, quiet poll past the line time") << 9600 << 300 << false << true;
    QTest::newRow("9600, quiet poll too soon") << 9600 << 250 << false << false;
    QTest::newRow("9600, no poll since (window busy)") << 9600 << -1 << false << false;
    QTest::newRow("9600, answer under way") << 9600 << 300 << true << false;
    QTest::newRow("1200, answer still due") << 1200 << 450 << false << false;
}

// Automatic reading asks again before the deadline of the last request: a dropped answer must
// not be taken for the next one's.
void TestExchangeTracker::overtakenExchange() {
    QFETCH(int, baud);
    QFETCH(int, quietReadMs);
    QFETCH(bool, partReceived);
    QFETCH(bool, firstGivenUp);

    ExchangeTracker tracker;
    const WireTime line(baud, 10.0);
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0, line);
    if (quietReadMs >= 0) {
        tracker.Received({}, t0 + std::chrono::milliseconds(quietReadMs));
    }
    if (partReceived) {
        tracker.Received(StatusReply().substr(0, 10), t0 + std::chrono::milliseconds(quietReadMs));
    }
    const auto givenUp = tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0 + 500ms, line);
    QCOMPARE(Outcomes(givenUp), firstGivenUp ? std::vector{ExchangeOutcome::NoAnswer}
                                             : std::vector<ExchangeOutcome>{});
    QCOMPARE(tracker.Waiting(), std::size_t(firstGivenUp ? 1 : 2));
    if (firstGivenUp) {
        // The answer that comes now is the second request's.
        QCOMPARE(Outcomes(tracker.Received(StatusReply(), t0 + 600ms)),
                 std::vector{ExchangeOutcome::Answered});
        QCOMPARE(tracker.Waiting(), std::size_t{0});
    }
}

void TestExchangeTracker::nothingWaits() {
    ExchangeTracker tracker;
    // Bytes nobody asked for (an answer after its deadline, the module's own chatter).
    QVERIFY(tracker.Received(StatusReply(), t0).empty());
    // A relay command to every module (address 0) is answered by none.
    QVERIFY(!ExpectsAnswer(RelayCommand(0, 1, RelayState::On)));
    tracker.Sent(ExchangeKind::RelayCommand, RelayCommand(0, 1, RelayState::On), t0, k9600);
    QCOMPARE(tracker.Waiting(), std::size_t{0});
    // A read of address 0 is followed: that nothing answers it is worth seeing.
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(256), t0, k9600);
    QCOMPARE(tracker.Waiting(), std::size_t{1});
    // Opening the port again forgets what waits, without ending it.
    tracker.Clear();
    QVERIFY(tracker.Expire(t0 + 10s).empty());
    // An answer that follows its deadline finds nothing waiting.
    tracker.Sent(ExchangeKind::ReadAll, ReadAllRequest(1), t0 + 20s, k9600);
    QCOMPARE(Outcomes(tracker.Expire(t0 + 21s)), std::vector{ExchangeOutcome::NoAnswer});
    QVERIFY(tracker.Received(StatusReply(), t0 + 21s).empty());
}
