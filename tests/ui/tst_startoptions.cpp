// Starting from a shell: --port, --log, --csv, --help; and the traffic log's bound and file copy.
#include "windowfixture.h"

#include "protocol/frames.h"
#include "ui/commandline.h"
#include "ui/trafficlog.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestStartOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpListsOptions();
    void unopenableLogFileStopsBeforeWindow();
    void csvOption();
    void unopenableCsvFileStopsBeforeWindow_data();
    void unopenableCsvFileStopsBeforeWindow();
    void logCopyGetsEverySystemLine();
    void logKeepsNewestLinesUpToLimit();
};

void TestStartOptions::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("error");
    QTest::newRow("none") << QStringList{} << ""
                          << "" << false << false;
    QTest::newRow("port") << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0"
                          << "" << false << false;
    QTest::newRow("port=") << QStringList{"--port=COM7"} << "COM7"
                           << "" << false << false;
    QTest::newRow("both") << QStringList{"--log", "run.log", "--port", "COM3"} << "COM3"
                          << "run.log" << false << false;
    QTest::newRow("help") << QStringList{"--help"} << ""
                          << "" << true << false;
    QTest::newRow("unknown") << QStringList{"--baud", "9600"} << ""
                             << "" << false << true;
    QTest::newRow("missing value") << QStringList{"--port"} << ""
                                   << "" << false << true;
    QTest::newRow("stray argument") << QStringList{"COM1"} << ""
                                    << "" << false << true;
}

void TestStartOptions::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    QFETCH(QString, log);
    QFETCH(bool, help);
    QFETCH(bool, error);
    const StartOptions options = ParseStartOptions(QStringList{"ktw5093-rtutest"} + arguments);
    QCOMPARE(options.error.isEmpty(), !error);
    if (!error) {
        QCOMPARE(options.portName, port);
        QCOMPARE(options.logPath, log);
        QCOMPARE(options.help, help);
    }
}

// Also without a display to connect to.
void TestStartOptions::helpListsOptions() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KTW5093_RTUTEST_EXE), {"--help"});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY(out.contains("--port <NAME>"));
    QVERIFY(out.contains("--log <FILE>"));
    QVERIFY(out.contains("--csv <FILE>"));
    QVERIFY(out.contains("--help"));
}

void TestStartOptions::unopenableLogFileStopsBeforeWindow() {
    QTemporaryDir dir;
    const QString path = dir.filePath("no-such-dir/run.log");
    QProcess program;
    program.start(QStringLiteral(KTW5093_RTUTEST_EXE), {"--log", path});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains(path), qPrintable(err));
}

void TestStartOptions::csvOption() {
    const StartOptions options =
        ParseStartOptions({"ktw5093-rtutest", "--log", "run.log", "--csv", "run.csv"});
    QVERIFY(options.error.isEmpty());
    QCOMPARE(options.csvPath, QString("run.csv"));
    QCOMPARE(options.logPath, QString("run.log"));
    QVERIFY(ParseStartOptions({"ktw5093-rtutest"}).csvPath.isEmpty());
    QVERIFY(!ParseStartOptions({"ktw5093-rtutest", "--csv"}).error.isEmpty());
}

void TestStartOptions::unopenableCsvFileStopsBeforeWindow_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "no-such-dir/run.csv";
    QTest::newRow("a folder") << ".";
}

void TestStartOptions::unopenableCsvFileStopsBeforeWindow() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    const QString path = dir.filePath(relative);
    QProcess program;
    program.start(QStringLiteral(KTW5093_RTUTEST_EXE), {"--csv", path});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains("Cannot open the CSV file") && err.contains(path), qPrintable(err));
}

void TestStartOptions::logCopyGetsEverySystemLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\n");
    }
    WindowFixture f;
    QString error;
    std::unique_ptr<QFile> copy = OpenLogCopy(path, error);
    QVERIFY(copy);
    f.window->Log().SetMirror(std::move(copy));
    QVERIFY(f.Open());
    f.window->Memo1->appendPlainText(QStringLiteral("typed by the operator"));
    f.Click("BitBtn1");

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly)); // readable while the run goes on
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n');
    const QStringList shown = f.LogLines();
    QCOMPARE(lines, (QStringList{"earlier run", shown[0], shown[2], ""}));
    QVERIFY(lines[1].contains(QStringLiteral(" 发送：")));
}

void TestStartOptions::logKeepsNewestLinesUpToLimit() {
    QPlainTextEdit memo;
    TrafficLog log(&memo, 5);
    for (int i = 1; i <= 8; ++i) {
        log.Append("line " + std::to_string(i));
    }
    QCOMPARE(memo.toPlainText(), QString("line 4\nline 5\nline 6\nline 7\nline 8"));

    // The window's own log keeps the newest 100 000 lines, as its README promises.
    WindowFixture f;
    QCOMPARE(f.window->Memo1->maximumBlockCount(), 100000);
}

int RunStartOptionTests(int argc, char** argv) {
    TestStartOptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startoptions.moc"
