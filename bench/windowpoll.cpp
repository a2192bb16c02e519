// The window's automatic reading against the virtual module: CPU per poll with the traffic log
// empty and with it full at its cap, and the process's memory as the log fills and after.
//
//   windowpoll [--seconds S] [--hold-minutes M] [--sample-seconds S] [--screenshot PNG] [--hidden]
//
// 1. The window opens the virtual module's pseudo-terminal and reads automatically for S seconds
//    (60 by default) with an empty log: CPU per poll (user + system of this process, over the
//    polls answered) beside the goal of 1 ms.
// 2. The log is filled to its cap with lines shaped like a poll's, then read for S seconds
//    more: CPU per poll with the log full, and the memory above the empty log.
// 3. With --hold-minutes M the reading goes on for M minutes at the cap, the memory sampled every
//    --sample-seconds (60): it should stay flat.
// --hidden leaves the window unshown: what a poll costs without any painting.
// First, the window's two timers alone with nothing to do: what the machine charges for the
// wake-ups themselves, under every figure.
//
// The window runs in this process (offscreen unless QT_QPA_PLATFORM says otherwise, e.g. xcb
// under Xvfb); the module is a process of its own (ktw5093-sim), so its CPU is not counted.
#include "link/linkstatistics.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"
#include "soakprocstat.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr double kGoalMsPerPoll = 1.0;
constexpr int kModuleStartMs = 5000;

struct Options {
    int seconds = 60;
    int holdMinutes = 0;
    int sampleSeconds = 60;
    QString screenshot;
    bool hidden = false; // the window not shown: what the poll costs without painting
};

bool ParseOptions(const QStringList& args, Options& o) {
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--hidden") {
            o.hidden = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        bool ok = false;
        const QString& name = args[i];
        const QString& value = args[++i];
        if (name == "--seconds") {
            o.seconds = value.toInt(&ok);
        } else if (name == "--hold-minutes") {
            o.holdMinutes = value.toInt(&ok);
        } else if (name == "--sample-seconds") {
            o.sampleSeconds = value.toInt(&ok);
        } else if (name == "--screenshot") {
            o.screenshot = value;
            ok = true;
        }
        if (!ok) {
            return false;
        }
    }
    return o.seconds > 0 && o.holdMinutes >= 0 && o.sampleSeconds > 0;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double SystemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_stime);
}

double ResidentMiB() {
    return static_cast<double>(ResidentKiB(::getpid())) / 1024.0;
}

// What this machine charges for the window's two timers alone (the receive poll every 200 ms, the
// automatic reading every 500 ms) with nothing to do: the floor under the figures above it. A
// virtual machine's wake-ups can take a good part of the goal.
void RunEventLoop(int ms);

double IdleTimersMsPerPoll(int seconds) {
    QTimer receive;
    QTimer read;
    long ticks = 0;
    QObject::connect(&receive, &QTimer::timeout, [] {});
    QObject::connect(&read, &QTimer::timeout, [&ticks] { ++ticks; });
    receive.start(200);
    read.start(500);
    const double before = CpuSeconds();
    RunEventLoop(seconds * 1000);
    return ticks > 0 ? (CpuSeconds() - before) * 1000.0 / static_cast<double>(ticks) : 0;
}

int LogLines(TfrmRTUTest& window) {
    return window.Log().LineCount();
}

// A status reply with varied values, as the module's moving inputs bring them.
rtu::ByteString StatusReply(int seed) {
    rtu::ByteString reply("\x01\x03\x30", 3);
    for (int k = 0; k < 8; ++k) {
        const float value = static_cast<float>((seed * 7 + k * 13) % 2000) / 100.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 24; shift >= 0; shift -= 8) {
            reply += static_cast<char>((bits >> shift) & 0xFF);
        }
    }
    for (int r = 0; r < 8; ++r) {
        reply += '\0';
        reply += static_cast<char>(r % 2);
    }
    return reply + rtu::ModbusCRC(reply);
}

// Lines of one poll at a time, as the link and the decoder write them, until the log is at its
// cap.
void FillLog(TfrmRTUTest& window) {
    int seed = 0;
    while (LogLines(window) < TrafficLog::kMaxLines) {
        const rtu::ByteString reply = StatusReply(++seed);
        window.AppendLogLine(window.TimeStamp() + " 发送：" +
                             rtu::StrToHexText(rtu::ReadAllRequest(1)));
        window.AppendLogLine(window.TimeStamp() + " 接收：" + rtu::StrToHexText(reply));
        rtu::DecodeStatusReply(reply, window, window.DecimalSeparator());
        QApplication::processEvents(); // shown as each poll would be
    }
    QApplication::processEvents();
}

// The event loop as the program runs it, for `ms`. (QTest::qWait wakes every 10 ms, which costs
// more than a poll and delays the timers.)
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct PollFigures {
    long polls = 0;
    double msPerPoll = 0;
    double systemMsPerPoll = 0; // the part of it in the kernel
};

// Automatic reading for `seconds`: CPU per answered poll.
// Under callgrind (valgrind --tool=callgrind --instr-atstart=no) each phase is a profile of its
// own, named after it.
PollFigures MeasurePolls(TfrmRTUTest& window, int seconds, const char* phase) {
    const long answeredBefore = window.LinkStatistics().answered;
    const double cpuBefore = CpuSeconds();
    const double systemBefore = SystemSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    RunEventLoop(seconds * 1000);
    CALLGRIND_DUMP_STATS_AT(phase);
    CALLGRIND_STOP_INSTRUMENTATION;
    PollFigures figures;
    figures.polls = window.LinkStatistics().answered - answeredBefore;
    if (figures.polls > 0) {
        figures.msPerPoll = (CpuSeconds() - cpuBefore) * 1000.0 / figures.polls;
        figures.systemMsPerPoll = (SystemSeconds() - systemBefore) * 1000.0 / figures.polls;
    }
    return figures;
}

void PrintPolls(const char* what, const PollFigures& f, int seconds, TfrmRTUTest& window) {
    const bool tail = window.Log().TailCovers(); // before LineCount brings Memo1 up to date
    std::printf("%-12s %4ld polls in %d s   %6.3f ms CPU/poll (%.3f of it system)   goal %.1f ms "
                "  %s   (log %d lines%s)\n",
                what, f.polls, seconds, f.msPerPoll, f.systemMsPerPoll, kGoalMsPerPoll,
                f.polls > 0 && f.msPerPoll <= kGoalMsPerPoll ? "met" : "NOT MET", LogLines(window),
                tail ? ", the tail over the view" : "");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: windowpoll [--seconds S] [--hold-minutes M] "
                             "[--sample-seconds S] [--screenshot PNG] [--hidden]\n");
        return 2;
    }

    const int idleSeconds = std::min(options.seconds, 20);
    std::printf("the two timers alone, nothing to do: %.3f ms CPU per 500 ms (%d s)\n",
                IdleTimersMsPerPoll(idleSeconds), idleSeconds);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKTW5093"));
    QProcess module;
    module.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    module.start(QStringLiteral(KTW5093_SIM_PATH), {QStringLiteral("--link"), link});
    if (!module.waitForStarted(kModuleStartMs) ||
        !QTest::qWaitFor([&] { return QFile::exists(link); }, kModuleStartMs)) {
        std::fprintf(stderr, "windowpoll: the virtual module did not start\n");
        return 3;
    }

    auto window = std::make_unique<TfrmRTUTest>();
    if (!options.hidden) {
        window->show();
    }
    QApplication::processEvents();
    window->Edit1->setText(link);
    window->Button1Click();
    if (!window->StatusPanelText(1).contains(QStringLiteral("打开成功"))) {
        std::fprintf(stderr, "windowpoll: cannot open %s\n", qPrintable(link));
        return 3;
    }
    window->CheckBox3->setChecked(true);
    RunEventLoop(3000); // the first replies, the mode switch and the caches settle
    const double rssStart = ResidentMiB();
    const double heapStart = HeapInUseMiB();
    std::printf("platform %s; window open on the virtual module; RSS %.1f MiB, heap %.1f MiB\n",
                qPrintable(QGuiApplication::platformName()), rssStart, heapStart);

    const PollFigures empty = MeasurePolls(*window, options.seconds, "empty log");
    PrintPolls("empty log:", empty, options.seconds, *window);
    const double rssEmpty = ResidentMiB();
    const double heapEmpty = HeapInUseMiB();

    FillLog(*window);
    const double rssFull = ResidentMiB();
    const double heapFull = HeapInUseMiB();
    std::printf("log filled to its cap of %d lines: RSS %.1f MiB (+%.1f above the empty log), "
                "heap %.1f MiB (+%.1f); goal at most +30\n",
                TrafficLog::kMaxLines, rssFull, rssFull - rssEmpty, heapFull, heapFull - heapEmpty);

    const PollFigures full = MeasurePolls(*window, options.seconds, "full log");
    PrintPolls("full log:", full, options.seconds, *window);
    std::printf("after %d s at the cap: RSS %.1f MiB (+%.1f), heap %.1f MiB\n", options.seconds,
                ResidentMiB(), ResidentMiB() - rssEmpty, HeapInUseMiB());

    const int samples = options.holdMinutes * 60 / options.sampleSeconds;
    for (int i = 1; i <= samples; ++i) {
        const PollFigures held = MeasurePolls(*window, options.sampleSeconds, "held");
        // The trend keeps a day of readings and grows until then, by design: its part is shown.
        std::printf("held %6d s: RSS %.1f MiB (+%.1f above the empty log), heap %.1f MiB, of it "
                    "the trend %.1f MiB, %.3f ms CPU/poll, log %d lines\n",
                    i * options.sampleSeconds, ResidentMiB(), ResidentMiB() - rssEmpty,
                    HeapInUseMiB(), static_cast<double>(window->Trend().MemoryBytes()) / 1048576.0,
                    held.msPerPoll, LogLines(*window));
        std::fflush(stdout);
    }
    if (!options.screenshot.isEmpty()) {
        window->grab().save(options.screenshot);
    }

    window->CheckBox3->setChecked(false);
    window.reset();
    module.terminate();
    module.waitForFinished(kModuleStartMs);
    return 0;
}
