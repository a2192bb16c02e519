// Ended by a logout or a service stop (SIGTERM, SIGINT, SIGHUP), the window program ends as when
// its window is closed: the port is closed, so its exclusive-use flag no longer keeps the next
// program out, and the --log and --csv files are complete.
#include "signalcaught.h"
#include "windowfixture.h"

#include "ui/endsignals/endsignals.h"
#include "ui/errorbox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

constexpr int kWaitMs = 10000;

int SignalNumber(const QString& name) {
    return name == "SIGTERM" ? SIGTERM : name == "SIGHUP" ? SIGHUP : SIGINT;
}

void AddSignalRows() {
    QTest::addColumn<QString>("signalName");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("SIGHUP") << "SIGHUP";
}

} // namespace

class TestEndSignals : public QObject {
    Q_OBJECT
private slots:
    // Mended: each of these signals killed the program where it stood.
    void programEndsNormally_data() { AddSignalRows(); }
    void programEndsNormally() {
        QFETCH(QString, signalName);
        QTemporaryDir dir;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KTW5093_RTUTEST_EXE),
                      {"--log", dir.filePath("run.log"), "--csv", dir.filePath("run.csv")});
        QVERIFY(program.waitForStarted(kWaitMs));
        const int signal = SignalNumber(signalName);
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), signal), kWaitMs);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(kWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(dir.filePath("run.log")));
    }

    // As the program's main wires it: the windows close, the window goes, the port is free.
    void portIsFreeAgain_data() {
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<bool>("errorBoxOpen");
        QTest::newRow("SIGTERM") << "SIGTERM" << false;
        QTest::newRow("SIGINT") << "SIGINT" << false;
        QTest::newRow("SIGHUP") << "SIGHUP" << false;
        QTest::newRow("SIGTERM under an error box") << "SIGTERM" << true;
    }
    void portIsFreeAgain() {
        QFETCH(QString, signalName);
        QFETCH(bool, errorBoxOpen);
        WindowFixture f;
        QVERIFY(f.Open());
        EndSignalWatcher ending;
        QObject::connect(&ending, &EndSignalWatcher::endRequested, qApp,
                         [] { QApplication::closeAllWindows(); });
        const int signal = SignalNumber(signalName);
        if (errorBoxOpen) {
            // The signal comes while the box waits for OK in its own event loop.
            bool raised = false;
            QTimer look;
            connect(&look, &QTimer::timeout, this, [&] {
                if (!raised && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    raised = true;
                    std::raise(signal);
                }
            });
            look.start(std::chrono::milliseconds(10));
            ShowErrorBoxWhenFree(f.window.get(), QStringLiteral("Unable to read from port."));
            QTRY_VERIFY_WITH_TIMEOUT(raised, kWaitMs);
        } else {
            std::raise(signal);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, kWaitMs);
        f.window.reset(); // as main() returning after the event loop has ended

        rtu::SerialComm next;
        next.DeviceName = f.line.SlavePath();
        next.Open();
        QVERIFY(next.Connected());
    }

    // Two in a row are two requests, counted; the handling before the watcher comes back after.
    void requestsAreCounted() {
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before); // the test framework's own
        QList<int> counts;
        {
            EndSignalWatcher ending;
            connect(&ending, &EndSignalWatcher::endRequested, this,
                    [&](int count) { counts << count; });
            std::raise(SIGTERM);
            QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, kWaitMs);
            std::raise(SIGHUP);
            QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 2, kWaitMs);
        }
        QCOMPARE(counts, (QList<int>{1, 2}));
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        QVERIFY(now.sa_handler == before.sa_handler);
    }
};

int RunEndSignalTests(int argc, char** argv) {
    TestEndSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endsignals.moc"
