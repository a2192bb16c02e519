// The link following its requests over a real pseudo-terminal pair, the test playing the module.
#include "tst_linkexchanges.h"

#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "linkdoubles.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"
#include "ptymodule.h"
#include "tests/protocol/replybuilder.h"

#include <QTest>

#include <thread>

using namespace rtu;
using namespace std::chrono_literals;

namespace {

constexpr auto kTickInterval = 200ms;

class ExchangeHost : public RecordingHost {
public:
    void ExchangeStarted(ExchangeKind kind) override { started.push_back(kind); }
    void ExchangeEnded(const ExchangeRecord& record) override { ended.push_back(record); }

    std::vector<ExchangeKind> started;
    std::vector<ExchangeRecord> ended;
};

struct Line {
    PtyModule module;
    SerialComm port;
    ExchangeHost host;
    SerialLink link{port, host};
    RecordingTargets targets;

    void Open(const std::string& rate = "9600") {
        link.OpenPort(module.SlavePath(), rate, "8N1");
        QVERIFY(port.Connected());
        QCOMPARE(module.Receive(9), LocalModeFrame());
    }
    // Ticks as the receive timer does until `count` exchanges have ended; false after `limit`.
    bool PollUntilEnded(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (host.ended.size() < count) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            try {
                link.PollReceive(targets);
            } catch (const EDeviceError&) {
                // a device gone: later ticks go on
            }
            std::this_thread::sleep_for(kTickInterval);
        }
        return true;
    }
};

ByteString StatusReply() {
    ReplyBuilder builder;
    builder.analog[3] = 7.25f;
    return builder.Build();
}

ByteString Framed(const char* hex) {
    ByteString body = FromHex(hex);
    return body + ModbusCRC(body);
}

bool IsTrafficLogLine(const std::string& line) {
    for (const char* part : {" 发送：", " 接收：", "CRC校验失败！"}) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return line.rfind("AI", 0) == 0 || line.rfind("DI", 0) == 0 || line.rfind("DO", 0) == 0;
}

} // namespace

void TestLinkExchanges::answersCountedWithoutNewLogLines() {
    Line line;
    line.Open();
    line.link.SendReadAll(1);
    QCOMPARE(line.module.Receive(8), ReadAllRequest(1));
    line.module.Send(StatusReply());
    QVERIFY(line.PollUntilEnded(1));
    line.link.SendRelayCommand(1, 2, RelayState::On);
    QCOMPARE(line.module.Receive(11), RelayCommand(1, 2, RelayState::On));
    line.module.Send(Framed("01 10 00 15 00 01"));
    QVERIFY(line.PollUntilEnded(2));

    QCOMPARE(line.host.started, (std::vector{ExchangeKind::ReadAll, ExchangeKind::RelayCommand}));
    QCOMPARE(line.host.ended[0].outcome, ExchangeOutcome::Answered);
    QCOMPARE(line.host.ended[0].values->analog[3], 7.25f);
    QCOMPARE(line.host.ended[1].outcome, ExchangeOutcome::Answered);
    const LinkStatistics& statistics = line.link.Statistics();
    QCOMPARE(statistics.sent, 2L);
    QCOMPARE(statistics.answered, 2L);
    QCOMPARE(statistics.noAnswers + statistics.crcFailures + statistics.exceptions +
                 statistics.otherAnswers,
             0L);
    QVERIFY(statistics.lastGoodAnswer.has_value());
    // The traffic log keeps exactly its own kinds of line.
    for (const std::string& logLine : line.host.log) {
        QVERIFY2(IsTrafficLogLine(logLine), logLine.c_str());
    }

    // Zeroing the counts keeps the light.
    line.link.ResetStatistics();
    QCOMPARE(line.link.Statistics().sent, 0L);
    QVERIFY(!line.link.Statistics().lastGoodAnswer);
    QCOMPARE(line.link.Health().latest->outcome, ExchangeOutcome::Answered);
}

// At 1200 baud a read and its reply take 567 ms on the line; with the margin the deadline is
// 1067 ms after the send. A loaded machine can only make the verdict later, never earlier.
void TestLinkExchanges::noAnswerNeverBeforeTheDeadline() {
    Line line;
    line.Open("1200");
    const auto sent = std::chrono::steady_clock::now();
    line.link.SendReadAll(1);
    QVERIFY(line.PollUntilEnded(1));
    QVERIFY(std::chrono::steady_clock::now() - sent >= 1066ms);
    QCOMPARE(line.host.ended[0].outcome, ExchangeOutcome::NoAnswer);
    QCOMPARE(line.link.Statistics().noAnswers, 1L);
    QCOMPARE(line.link.Health().latest->outcome, ExchangeOutcome::NoAnswer);
}

void TestLinkExchanges::reopenStartsAfresh() {
    Line line;
    line.Open();
    line.link.SendReadAll(1);
    line.link.OpenPort(line.module.SlavePath(), "9600", "8N1");
    QCOMPARE(line.link.Statistics().sent, 0L);
    QVERIFY(!line.link.Health().requestSent);
    // The reply to the request from before the reopen is nobody's now, and that request is
    // not counted as unanswered either.
    line.module.Send(StatusReply());
    QVERIFY(!line.PollUntilEnded(1, 1500ms));
    QCOMPARE(line.link.Statistics().answered + line.link.Statistics().noAnswers, 0L);
}

void TestLinkExchanges::lostDeviceAnswersNothing() {
    Line line;
    line.Open();
    line.link.SendReadAll(1);
    line.module.Unplug();
    QVERIFY(line.PollUntilEnded(1));
    QVERIFY(!line.port.Connected());
    QCOMPARE(line.host.ended[0].outcome, ExchangeOutcome::NoAnswer);
}
