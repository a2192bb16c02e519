// Automatic reading on a slow line: a tick sends no request while the last read-all exchange can
// still be on the wire, the test playing a module that answers at line speed.
#include "windowfixture.h"

#include "link/serialcomm.h"
#include "link/wiretime.h"
#include "protocol/frames.h"
#include "protocol/statusreply.h"
#include "tests/protocol/replybuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Three automatic requests at 1200 baud take about 2.5 s; on a loaded machine longer.
constexpr auto kThreeRequestsWait = 20000ms;
constexpr auto kLastReplyWait = 3000ms;
constexpr auto kIdleWait = 20ms;

// The module on a half-duplex line: it answers each read-all request once the request has gone
// over the wire and a frame silence has passed, one byte per character time, and counts requests
// that arrive while its reply is still going out (on RS-485 the two would collide).
class LineSpeedModule {
public:
    LineSpeedModule(PtyModule& line, const rtu::WireTime& wire)
        : m_line(line), m_wire(wire), m_thread([this] { Run(); }) {}
    ~LineSpeedModule() { Stop(); }
    LineSpeedModule(const LineSpeedModule&) = delete;
    LineSpeedModule& operator=(const LineSpeedModule&) = delete;

    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::atomic<int> requests{0};
    std::atomic<int> collisions{0};
    std::atomic<int> replies{0};

private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        const rtu::ByteString request = rtu::ReadAllRequest(1);
        const rtu::ByteString reply = ReplyBuilder{}.Build();
        const auto character = m_wire.Character();
        rtu::ByteString heard;
        Clock::time_point replyStart{};
        Clock::time_point replyEnd{};
        std::size_t next = reply.size(); // nothing to send
        // A signed count: a size_t factor would make the byte's due time unsigned, and a byte
        // that is overdue on a loaded machine would then wait almost forever.
        const auto dueAt = [&](std::size_t byte) {
            return replyStart + character * static_cast<long long>(byte);
        };
        while (!m_stop) {
            auto now = Clock::now();
            while (next < reply.size() && now >= dueAt(next)) {
                m_line.Send(reply.substr(next++, 1));
                if (next == reply.size()) {
                    ++replies;
                }
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait);
            if (next < reply.size()) {
                wait = std::chrono::ceil<std::chrono::milliseconds>(dueAt(next) - Clock::now());
                wait = std::max(wait, std::chrono::milliseconds(1));
            }
            heard += m_line.Receive(1, wait);
            now = Clock::now();
            for (auto at = heard.find(request); at != rtu::ByteString::npos;
                 at = heard.find(request)) {
                heard.erase(0, at + request.size());
                ++requests;
                if (now < replyEnd) {
                    ++collisions; // not answered: the module hears garbage
                    continue;
                }
                replyStart = now + m_wire.Bytes(request.size()) + m_wire.FrameSilence();
                replyEnd = replyStart + m_wire.Bytes(reply.size());
                next = 0;
            }
            if (heard.size() > request.size()) {
                heard.erase(0, heard.size() - request.size());
            }
        }
    }

    PtyModule& m_line;
    rtu::WireTime m_wire;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int CountLines(const QStringList& lines, const QString& start) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const QString& l) { return l.startsWith(start); }));
}

bool OpenAt(WindowFixture& f, const QString& rate) {
    f.window->ComboBox1->setCurrentText(rate);
    return f.Open();
}

} // namespace

class TestAutoReadPacing : public QObject {
    Q_OBJECT

private slots:
    void tickAfterARequest_data();
    void tickAfterARequest();
    void automaticReadingAt1200Baud();
};

void TestAutoReadPacing::tickAfterARequest_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("sends");
    // The exchange takes 567 ms at 1200 8N1: a tick 300 ms on would send into the reply.
    QTest::newRow("1200, 300 ms on") << "1200" << 300 << false;
    QTest::newRow("1200, 700 ms on") << "1200" << 700 << true;
    // 283 ms at 2400 and 71 ms at 9600: the line is free by the next tick, as before.
    QTest::newRow("2400, 500 ms on") << "2400" << 500 << true;
    QTest::newRow("9600, 100 ms on") << "9600" << 100 << true;
}

// The handlers are called directly and the test sleeps without running events, so the running
// timers add nothing in between.
void TestAutoReadPacing::tickAfterARequest() {
    QFETCH(QString, rate);
    QFETCH(int, afterMs);
    QFETCH(bool, sends);
    WindowFixture f;
    QVERIFY(OpenAt(f, rate));
    f.line.ReceiveQueued();
    f.window->CheckBox3->setChecked(true);
    const rtu::ByteString request = rtu::ReadAllRequest(1);

    f.window->Timer2Timer();
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    f.window->Timer2Timer();
    QCOMPARE(ToHex(f.line.ReceiveQueued()), sends ? ToHex(request) : QByteArray());

    // The operator's own read is never held back.
    f.window->BitBtn1Click();
    QCOMPARE(ToHex(f.line.ReceiveQueued()), ToHex(request));
}

// The running timers against a module answering at 1200 baud: requests only between replies,
// and every reply collected whole and decoded once.
void TestAutoReadPacing::automaticReadingAt1200Baud() {
    WindowFixture f;
    QVERIFY(OpenAt(f, "1200"));
    LineSpeedModule module(f.line, rtu::WireTime(1200, rtu::TDataControl{})); // 8N1
    f.window->CheckBox3->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(module.requests >= 3, static_cast<int>(kThreeRequestsWait.count()));
    f.window->CheckBox3->setChecked(false);
    // Every request answered (or collided) and every answer decoded.
    QTRY_VERIFY2_WITH_TIMEOUT(module.replies + module.collisions == module.requests &&
                                  CountLines(f.LogLines(), "AI0=") == module.replies,
                              qPrintable(QStringLiteral("requests %1, replies %2, collisions %3, "
                                                        "decoded %4")
                                             .arg(module.requests.load())
                                             .arg(module.replies.load())
                                             .arg(module.collisions.load())
                                             .arg(CountLines(f.LogLines(), "AI0="))),
                              static_cast<int>(kLastReplyWait.count()));
    module.Stop();

    QVERIFY2(module.requests >= 3, qPrintable(QString::number(module.requests)));
    QCOMPARE(module.collisions.load(), 0);
    QCOMPARE(f.LogLines().filter(QString::fromUtf8(rtu::kCrcFailedLine)).size(), 0);
}

int RunAutoReadPacingTests(int argc, char** argv) {
    TestAutoReadPacing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autoreadpacing.moc"
