// Soak harness: the tool's window reads the virtual module automatically for a given time and
// the figures of the run are printed: replies requested, decoded and failed, how the link saw
// each exchange end, the tool's CPU share and its memory at the start, the middle and the end.
//
//   soak [--minutes M | --seconds S] [--log-lines N] [--sample-seconds S] [--screenshot PNG]
//        [--link PATH] [-- SIM-OPTIONS...]
//
// The window runs in this process (offscreen when there is no display) and is driven
// through its handlers, as an operator would: open the port, tick "自动读取". The module runs as
// its own process so that its CPU is not counted. --log-lines caps the traffic log lower than the
// window's own limit, to see the memory level off within a short run.
#include "link/linkstatistics.h"
#include "soakprocstat.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

constexpr auto kSettle = std::chrono::milliseconds(1500); // last replies in after reading stops
constexpr int kSimStartMs = 5000;
const QByteArray kReadRequestSent = QByteArray("发送：01 03 00 00 00 18 45 C0 ");
const QByteArray kFirstValueLine = "AI0=";
const QByteArray kCrcFailed = QByteArray("CRC校验失败！");

struct SoakOptions {
    std::chrono::seconds duration{600};
    int logLines = TrafficLog::kMaxLines;
    std::chrono::seconds sampleEvery{30};
    QString screenshot; // the window as the run ends, e.g. docs/demo.png made under Xvfb
    QString link;       // the module's port name; a temporary one by default
    QStringList simArguments;
};

bool ParseOptions(const QStringList& args, SoakOptions& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--") {
            o.simArguments = args.mid(i + 1);
            break;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        if (a == "--screenshot" || a == "--link") {
            (a == "--link" ? o.link : o.screenshot) = args[++i];
            continue;
        }
        bool ok = false;
        const int value = args[++i].toInt(&ok);
        if (!ok || value <= 0) {
            return false;
        }
        if (a == "--minutes") {
            o.duration = std::chrono::minutes(value);
        } else if (a == "--seconds") {
            o.duration = std::chrono::seconds(value);
        } else if (a == "--log-lines") {
            o.logLines = value;
        } else if (a == "--sample-seconds") {
            o.sampleEvery = std::chrono::seconds(value);
        } else {
            return false;
        }
    }
    return true;
}

// Counts the tool's lines in its log copy as they come.
class LogCounter {
public:
    explicit LogCounter(const QString& path) : m_file(path) {}
    void Update() {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly)) {
            return;
        }
        for (;;) {
            const qint64 at = m_file.pos();
            const QByteArray line = m_file.readLine();
            if (!line.endsWith('\n')) {
                m_file.seek(at); // not all written yet: read it whole next time
                return;
            }
            requested += line.contains(kReadRequestSent);
            decoded += line.startsWith(kFirstValueLine);
            failed += line.startsWith(kCrcFailed);
        }
    }
    long requested = 0;
    long decoded = 0;
    long failed = 0;

private:
    QFile m_file;
};

void Print(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString Mib(long kib) {
    return QString::number(static_cast<double>(kib) / 1024.0, 'f', 1) + " MiB";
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
        std::fprintf(stderr,
                     "usage: soak [--minutes M | --seconds S] [--log-lines N] "
                     "[--sample-seconds S] [--screenshot PNG] [--link PATH] [-- SIM-OPTIONS...]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString link = options.link.isEmpty() ? dir.filePath("ttyKTW5093") : options.link;
    QProcess sim;
    sim.setProgram(KTW5093_SIM_PATH);
    sim.setArguments(QStringList{"--link", link} + options.simArguments);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    if (!sim.waitForReadyRead(kSimStartMs)) {
        std::fprintf(stderr, "soak: the virtual module did not start\n");
        return 1;
    }
    Print("module: " + QString::fromLocal8Bit(sim.readAllStandardOutput()).section('\n', 0, 0));

    const QString logPath = dir.filePath("traffic.log");
    auto logCopy = std::make_unique<QFile>(logPath);
    if (!logCopy->open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    TfrmRTUTest frm;
    frm.Memo1->setMaximumBlockCount(options.logLines);
    frm.Log().SetMirror(std::move(logCopy));
    frm.Edit1->setText(link);
    frm.show();
    frm.Button1Click();
    if (!frm.StatusPanelText(1).contains(QString::fromUtf8("打开成功"))) {
        std::fprintf(stderr, "soak: the tool could not open %s\n", qPrintable(link));
        return 1;
    }
    frm.CheckBox3->setChecked(true);

    LogCounter counter(logPath);
    const pid_t self = getpid();
    const auto simPid = static_cast<pid_t>(sim.processId());
    const ProcSample start = SampleProcess(self);
    const ProcSample simStart = SampleProcess(simPid);
    ProcSample middle = start, last = start;
    Print(QString("soak: %1 s of automatic reading, traffic log capped at %2 lines")
              .arg(options.duration.count())
              .arg(options.logLines));
    Print(QString("start: memory %1").arg(Mib(start.rssKiB)));

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        counter.Update();
        const ProcSample now = SampleProcess(self);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now.at - start.at);
        Print(QString("%1 s: requested %2, decoded %3, failed %4, log %5 lines, CPU %6 %, "
                      "memory %7")
                  .arg(elapsed.count(), 5)
                  .arg(counter.requested)
                  .arg(counter.decoded)
                  .arg(counter.failed)
                  .arg(frm.Memo1->blockCount())
                  .arg(CpuPercent(last, now), 0, 'f', 2)
                  .arg(Mib(now.rssKiB)));
        last = now;
    });
    sampler.start(std::chrono::milliseconds(options.sampleEvery));
    QTimer::singleShot(options.duration / 2, [&] { middle = SampleProcess(self); });
    QTimer::singleShot(options.duration, [&] {
        sampler.stop();
        if (!options.screenshot.isEmpty() && !frm.grab().save(options.screenshot)) {
            std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(options.screenshot));
        }
        frm.CheckBox3->setChecked(false);
        QTimer::singleShot(kSettle, &app, &QApplication::quit);
    });
    QApplication::exec();

    const ProcSample end = SampleProcess(self);
    const ProcSample simEnd = SampleProcess(simPid);
    counter.Update();
    ::kill(simPid, SIGINT);
    sim.waitForFinished(kSimStartMs);

    const double wall = std::chrono::duration<double>(end.at - start.at).count();
    Print("--- soak result");
    Print(QString("duration:  %1 s").arg(wall, 0, 'f', 0));
    Print(QString("replies:   requested %1, decoded %2, failed %3, not answered or not decoded %4")
              .arg(counter.requested)
              .arg(counter.decoded)
              .arg(counter.failed)
              .arg(counter.requested - counter.decoded - counter.failed));
    const rtu::LinkStatistics& exchanges = frm.LinkStatistics();
    Print(QString("exchanges: sent %1, answered %2, CRC errors %3, exceptions %4, other %5, "
                  "no answer %6")
              .arg(exchanges.sent)
              .arg(exchanges.answered)
              .arg(exchanges.crcFailures)
              .arg(exchanges.exceptions)
              .arg(exchanges.otherAnswers)
              .arg(exchanges.noAnswers));
    Print(QString("tool CPU:  %1 % of one core (module: %2 %)")
              .arg(CpuPercent(start, end), 0, 'f', 2)
              .arg(CpuPercent(simStart, simEnd), 0, 'f', 2));
    Print(QString("memory:    start %1, middle %2, end %3")
              .arg(Mib(start.rssKiB), Mib(middle.rssKiB), Mib(end.rssKiB)));
    return counter.requested > 0 && counter.requested == counter.decoded ? 0 : 1;
}
