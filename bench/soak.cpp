// Soak harness: the tool's window reads a virtual module automatically while the station tests
// modules on a second one, both for a given time, with faults on the modules' replies; then the
// figures of the run are printed.
//
//   soak [--minutes M | --seconds S] [--log-lines N] [--sample-seconds S] [--fault-every N]
//        [--station-fault-every N] [--station-pause-ms MS] [--screenshot PNG]
//
// - The window's module puts a fault on every --fault-every-th reply (5 by default, 0: none),
//   each kind in turn: drop, bad CRC, late, split, byte by byte, exception. The window's link
//   ends each exchange with an outcome; the soak knows which reply had which fault (the rule is
//   shared with the module) and counts, per fault, how the window saw it. Each fault must be
//   seen as its kind: a dropped or late reply as no answer, a bad CRC as a CRC error, an
//   exception as an exception, a split or byte-by-byte reply as answered.
// - The station's module puts the line's faults (all but the exception, which rightly fails a
//   module) on every --station-fault-every-th reply (7 by default); the station tests one module
//   after another, --station-pause-ms apart (4000: the operator changes the module), and every
//   check must pass, the retries getting past the faults.
// - The tool's CPU share and memory are sampled every --sample-seconds; memory is also taken
//   when the traffic log reaches its cap (--log-lines, the window's own limit by default), after
//   which it should stay flat.
//
// The window and the station run in this process (offscreen when there is no display), driven
// through their handlers as an operator would. The modules run as a process of their own
// (soakmodule) so that their CPU is not counted. Exits non-zero unless every fault was seen as
// its kind and every module passed.
#include "check/runner.h"
#include "link/exchangerecord.h"
#include "link/linkstatistics.h"
#include "protocol/statusreply.h"
#include "soakfaults.h"
#include "soakprocstat.h"
#include "station/stationoptions.h"
#include "station/window/stationwindow.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr auto kSettle = std::chrono::milliseconds(1500); // last replies in after reading stops
constexpr int kModuleStartMs = 5000;
constexpr int kOutcomes = 5;                                   // ExchangeOutcome's values
constexpr std::size_t kFaultRows = kEverySoakFault.size() + 1; // no fault, then each kind
constexpr int kFailuresShown = 5;
constexpr std::size_t kMismatchesShown = 10;

struct SoakOptions {
    std::chrono::seconds duration{600};
    int logLines = TrafficLog::kMaxLines;
    std::chrono::seconds sampleEvery{60};
    long faultEvery = 5;
    long stationFaultEvery = 7;
    std::chrono::milliseconds stationPause{4000};
    QString screenshot; // the window as the run ends
};

bool ParseOptions(const QStringList& args, SoakOptions& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) {
            return false;
        }
        if (a == "--screenshot") {
            o.screenshot = args[++i];
            continue;
        }
        bool ok = false;
        const int value = args[++i].toInt(&ok);
        if (!ok || value < 0) {
            return false;
        }
        if (a == "--minutes" && value > 0) {
            o.duration = std::chrono::minutes(value);
        } else if (a == "--seconds" && value > 0) {
            o.duration = std::chrono::seconds(value);
        } else if (a == "--log-lines" && value > 0) {
            o.logLines = value;
        } else if (a == "--sample-seconds" && value > 0) {
            o.sampleEvery = std::chrono::seconds(value);
        } else if (a == "--fault-every") {
            o.faultEvery = value;
        } else if (a == "--station-fault-every") {
            o.stationFaultEvery = value;
        } else if (a == "--station-pause-ms") {
            o.stationPause = std::chrono::milliseconds(value);
        } else {
            return false;
        }
    }
    return true;
}

// How the window is meant to see each fault.
rtu::ExchangeOutcome Expected(std::optional<SoakFault> fault) {
    if (!fault) {
        return rtu::ExchangeOutcome::Answered;
    }
    switch (*fault) {
    case SoakFault::Drop:
    case SoakFault::Late: // after the deadline: the window has given up on it
        return rtu::ExchangeOutcome::NoAnswer;
    case SoakFault::BadCrc:
        return rtu::ExchangeOutcome::CrcFailure;
    case SoakFault::Exception:
        return rtu::ExchangeOutcome::Exception;
    case SoakFault::Split:
    case SoakFault::ByteByByte:
        break;
    }
    return rtu::ExchangeOutcome::Answered;
}

const char* OutcomeName(rtu::ExchangeOutcome outcome) {
    switch (outcome) {
    case rtu::ExchangeOutcome::Answered:
        return "answered";
    case rtu::ExchangeOutcome::CrcFailure:
        return "CRC error";
    case rtu::ExchangeOutcome::Exception:
        return "exception";
    case rtu::ExchangeOutcome::OtherAnswer:
        return "other";
    case rtu::ExchangeOutcome::NoAnswer:
        break;
    }
    return "no answer";
}

std::size_t Row(std::optional<SoakFault> fault) {
    return fault ? static_cast<std::size_t>(*fault) + 1 : 0;
}

// The window, counting how each exchange ended against the fault its reply had, and the
// decoder's lines as they are logged.
class SoakWindow : public TfrmRTUTest {
public:
    explicit SoakWindow(long faultEvery) : m_faultEvery(faultEvery) {}

    void ExchangeEnded(const rtu::ExchangeRecord& record) override {
        TfrmRTUTest::ExchangeEnded(record);
        // Exchanges end in the order they started, and the module answers every read: the n-th
        // exchange is the n-th reply.
        const auto fault = FaultOfReply(++ended, m_faultEvery, kEverySoakFault);
        ++seen[Row(fault)][static_cast<std::size_t>(record.outcome)];
        if (record.outcome != Expected(fault) && mismatches.size() < kMismatchesShown) {
            mismatches.push_back(QString("exchange %1 (%2) seen as %3 at %4 s")
                                     .arg(ended)
                                     .arg(fault ? SoakFaultName(*fault) : "no fault")
                                     .arg(OutcomeName(record.outcome))
                                     .arg(m_started.secsTo(QDateTime::currentDateTime())));
        }
    }
    void AppendLogLine(const std::string& line) override {
        TfrmRTUTest::AppendLogLine(line);
        decoded += line.rfind("AI0=", 0) == 0;
        crcLines += line == rtu::kCrcFailedLine;
    }

    long ended = 0;
    long decoded = 0;  // status replies whose values were shown
    long crcLines = 0; // blocks that failed the decoder's check
    std::array<std::array<long, kOutcomes>, kFaultRows> seen{};
    std::vector<QString> mismatches; // the first few exchanges not seen as their fault's kind

private:
    long m_faultEvery = 0;
    QDateTime m_started = QDateTime::currentDateTime();
};

// The station testing one module after another until told to stop.
class StationLoop {
public:
    StationLoop(rtu::station::StationWindow& station, std::chrono::milliseconds pause)
        : m_station(station), m_pause(pause) {
        QObject::connect(&station, &rtu::station::StationWindow::outcomeShown, [this] { Shown(); });
    }

    void Start() { Next(); }
    void Stop() { m_stopping = true; }
    bool Idle() const { return !m_station.Running(); }

    long tested = 0;
    std::map<rtu::station::StationWindow::State, long> states;
    std::vector<QString> failures; // the first few, as the station showed them

private:
    void Next() {
        if (m_stopping) {
            return;
        }
        ++m_serial;
        m_station.SerialEdit()->setText(QString("SOAK-%1").arg(m_serial, 6, 10, QChar('0')));
        m_station.StartButton()->click();
    }
    void Shown() {
        ++tested;
        const auto state = m_station.CurrentState();
        ++states[state];
        if (state != rtu::station::StationWindow::State::Pass &&
            static_cast<int>(failures.size()) < kFailuresShown) {
            failures.push_back(m_station.Banner()->text() + ": " + m_station.Detail()->text());
        }
        QTimer::singleShot(m_pause, [this] { Next(); });
    }

    rtu::station::StationWindow& m_station;
    std::chrono::milliseconds m_pause;
    bool m_stopping = false;
    int m_serial = 0;
};

void Print(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString Mib(long kib) {
    return QString::number(static_cast<double>(kib) / 1024.0, 'f', 1) + " MiB";
}

// "window replies 10 reads 10 writes 0 drop 1 ..." -> name and its figures.
std::map<QString, std::map<QString, long>> ModuleFigures(const QString& output) {
    std::map<QString, std::map<QString, long>> modules;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        for (int i = 1; i + 1 < words.size(); i += 2) {
            modules[words[0]][words[i]] = words[i + 1].toLong();
        }
    }
    return modules;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    SoakOptions options;
    if (!ParseOptions(QApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: soak [--minutes M | --seconds S] [--log-lines N] "
                             "[--sample-seconds S] [--fault-every N] [--station-fault-every N] "
                             "[--station-pause-ms MS] [--screenshot PNG]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString windowLink = dir.filePath("ttyWindow");
    const QString stationLink = dir.filePath("ttyStation");
    QProcess modules;
    modules.setProgram(KTW5093_SOAK_MODULE_PATH);
    modules.setArguments({windowLink, stationLink, QString::number(options.faultEvery),
                          QString::number(options.stationFaultEvery)});
    modules.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    modules.start();
    if (!modules.waitForReadyRead(kModuleStartMs) || !modules.readLine().startsWith("ready")) {
        std::fprintf(stderr, "soak: the virtual modules did not start\n");
        return 1;
    }

    SoakWindow frm(options.faultEvery);
    frm.Log().SetMaxLines(options.logLines);
    frm.Edit1->setText(windowLink);
    frm.show();
    frm.Button1Click();
    if (!frm.StatusPanelText(1).contains(QString::fromUtf8("打开成功"))) {
        std::fprintf(stderr, "soak: the tool could not open %s\n", qPrintable(windowLink));
        return 1;
    }

    rtu::station::StationOptions stationOptions;
    stationOptions.planPath = KTW5093_DEFAULT_PLAN;
    stationOptions.line.port = stationLink.toStdString();
    stationOptions.resultsPath = dir.filePath("results.csv").toStdString();
    stationOptions.operatorId = "SOAK"; // the station refuses scans until an operator is named
    rtu::station::StationWindow station(stationOptions);
    station.show();
    StationLoop loop(station, options.stationPause);

    const pid_t self = getpid();
    const auto modulesPid = static_cast<pid_t>(modules.processId());
    const ProcSample start = SampleProcess(self);
    const ProcSample modulesStart = SampleProcess(modulesPid);
    ProcSample last = start;
    std::optional<ProcSample> atCap;
    Print(QString("soak: %1 s; the window reads automatically, a fault on every %2th reply; the "
                  "station tests a module every %3 s, a fault on every %4th reply; traffic log "
                  "capped at %5 lines")
              .arg(options.duration.count())
              .arg(options.faultEvery)
              .arg(std::chrono::duration<double>(options.stationPause).count(), 0, 'f', 1)
              .arg(options.stationFaultEvery)
              .arg(options.logLines));
    Print(QString("start: memory %1").arg(Mib(start.rssKiB)));

    frm.CheckBox3->setChecked(true);
    loop.Start();

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const ProcSample now = SampleProcess(self);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now.at - start.at);
        if (!atCap && frm.Log().LineCount() >= options.logLines) {
            atCap = now;
        }
        const rtu::LinkStatistics& s = frm.LinkStatistics();
        Print(QString("%1 s: window sent %2, answered %3; station tested %4; log %5 lines; "
                      "CPU %6 %, memory %7")
                  .arg(elapsed.count(), 5)
                  .arg(s.sent)
                  .arg(s.answered)
                  .arg(loop.tested)
                  .arg(frm.Log().LineCount())
                  .arg(CpuPercent(last, now), 0, 'f', 2)
                  .arg(Mib(now.rssKiB)));
        last = now;
    });
    sampler.start(std::chrono::milliseconds(options.sampleEvery));

    QTimer::singleShot(options.duration, [&] {
        sampler.stop();
        if (!options.screenshot.isEmpty() && !frm.grab().save(options.screenshot)) {
            std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(options.screenshot));
        }
        frm.CheckBox3->setChecked(false);
        loop.Stop();
        // Quit once the last replies are in and the station's check in progress has ended.
        auto* settle = new QTimer(&app);
        QObject::connect(settle, &QTimer::timeout, [&] {
            if (loop.Idle()) {
                app.quit();
            }
        });
        settle->start(kSettle);
    });
    QApplication::exec();

    const ProcSample end = SampleProcess(self);
    const ProcSample modulesEnd = SampleProcess(modulesPid);
    ::kill(modulesPid, SIGTERM);
    modules.waitForFinished(kModuleStartMs);
    const auto figures = ModuleFigures(QString::fromLocal8Bit(modules.readAllStandardOutput()));
    const auto module = [&figures](const char* name, const QString& figure) {
        const auto m = figures.find(name);
        if (m == figures.end()) {
            return -1L;
        }
        const auto f = m->second.find(figure);
        return f == m->second.end() ? -1L : f->second;
    };

    const double wall = std::chrono::duration<double>(end.at - start.at).count();
    const rtu::LinkStatistics& s = frm.LinkStatistics();
    Print("--- soak result");
    Print(QString("duration:  %1 s").arg(wall, 0, 'f', 0));
    Print(QString("window:    exchanges sent %1, answered %2, CRC errors %3, exceptions %4, "
                  "other %5, no answer %6; replies decoded %7, blocks failing the check %8")
              .arg(s.sent)
              .arg(s.answered)
              .arg(s.crcFailures)
              .arg(s.exceptions)
              .arg(s.otherAnswers)
              .arg(s.noAnswers)
              .arg(frm.decoded)
              .arg(frm.crcLines));
    Print(QString("module:    replies %1 (reads %2)")
              .arg(module("window", "replies"))
              .arg(module("window", "reads")));
    QString header = QString("  %1 %2").arg("fault", -13).arg("injected", 9);
    for (int o = 0; o < kOutcomes; ++o) {
        header += QString(" %1").arg(OutcomeName(static_cast<rtu::ExchangeOutcome>(o)), 10);
    }
    Print(header + "   expected");
    bool exact = module("window", "replies") == frm.ended;
    for (std::size_t row = 0; row < kFaultRows; ++row) {
        const auto fault = row == 0 ? std::nullopt : std::optional(kEverySoakFault[row - 1]);
        const long injected = fault ? module("window", SoakFaultName(*fault)) : -1;
        long seenHere = 0;
        QString line = QString("  %1 %2")
                           .arg(fault ? SoakFaultName(*fault) : "(none)", -13)
                           .arg(fault ? QString::number(injected) : QString("-"), 9);
        for (int o = 0; o < kOutcomes; ++o) {
            const long count = frm.seen[row][static_cast<std::size_t>(o)];
            seenHere += count;
            line += QString(" %1").arg(count, 10);
            if (count != 0 && static_cast<rtu::ExchangeOutcome>(o) != Expected(fault)) {
                exact = false;
            }
        }
        if (fault && injected != seenHere) {
            exact = false; // a fault the module put on a reply whose exchange has not ended
        }
        Print(line + "   " + OutcomeName(Expected(fault)));
    }
    Print(QString("  every injected fault seen as its kind: %1").arg(exact ? "yes" : "NO"));
    for (const QString& mismatch : frm.mismatches) {
        Print("  not as its kind: " + mismatch);
    }
    // The same in totals, which hold even where a reply came so late that the exchanges after it
    // were judged from their neighbours' replies.
    const auto injected = [&module](SoakFault fault) {
        return module("window", SoakFaultName(fault));
    };
    const long unanswered = s.sent - module("window", "replies");
    Print(QString("  totals against the faults: answered %1 of %2, CRC errors %3 of %4, exceptions "
                  "%5 of %6, no answer %7 of %8 (drops, late replies and %9 requests the module "
                  "did not answer)")
              .arg(s.answered)
              .arg(module("window", "replies") - injected(SoakFault::Drop) -
                   injected(SoakFault::Late) - injected(SoakFault::BadCrc) -
                   injected(SoakFault::Exception))
              .arg(s.crcFailures)
              .arg(injected(SoakFault::BadCrc))
              .arg(s.exceptions)
              .arg(injected(SoakFault::Exception))
              .arg(s.noAnswers)
              .arg(injected(SoakFault::Drop) + injected(SoakFault::Late) + unanswered)
              .arg(unanswered));

    const long passed = loop.states[rtu::station::StationWindow::State::Pass];
    QString stationFaults;
    for (const SoakFault fault : kLineSoakFaults) {
        stationFaults += QString(", %1 %2")
                             .arg(SoakFaultName(fault))
                             .arg(module("station", SoakFaultName(fault)));
    }
    Print(QString("station:   modules tested %1, PASS %2, FAIL %3, line faults %4, other %5")
              .arg(loop.tested)
              .arg(passed)
              .arg(loop.states[rtu::station::StationWindow::State::Fail])
              .arg(loop.states[rtu::station::StationWindow::State::LineFault])
              .arg(loop.tested - passed - loop.states[rtu::station::StationWindow::State::Fail] -
                   loop.states[rtu::station::StationWindow::State::LineFault]));
    Print(QString("           its module: replies %1 (reads %2, relay writes %3); faults%4")
              .arg(module("station", "replies"))
              .arg(module("station", "reads"))
              .arg(module("station", "writes"))
              .arg(stationFaults));
    for (const QString& failure : loop.failures) {
        Print("           not passed: " + failure);
    }
    Print(QString("CPU:       tool %1 % of one core (window and station), modules %2 %")
              .arg(CpuPercent(start, end), 0, 'f', 2)
              .arg(CpuPercent(modulesStart, modulesEnd), 0, 'f', 2));
    Print(QString("memory:    start %1, at the log's cap %2, end %3")
              .arg(Mib(start.rssKiB))
              .arg(atCap
                       ? Mib(atCap->rssKiB) + QString(" (%1 s)").arg(
                                                  std::chrono::duration_cast<std::chrono::seconds>(
                                                      atCap->at - start.at)
                                                      .count())
                       : QString("not reached"))
              .arg(Mib(end.rssKiB)));
    return exact && loop.tested > 0 && passed == loop.tested ? 0 : 1;
}
