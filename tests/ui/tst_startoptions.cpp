// Starting from a shell: --port, --log, --csv, --help; and the traffic log's bound and file copy.
#include "errorboxcloser.h"
#include "windowfixture.h"

#include "protocol/frames.h"
#include "record/csvrecord.h"
#include "ui/commandline.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {
// A few 500 ms ticks of the automatic reading, on a loaded machine.
constexpr int kTicksWaitMs = 15000;
} // namespace

class TestStartOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpListsOptions();
    void csvOption();
    void unopenableCsvFileStopsBeforeWindow_data();
    void unopenableCsvFileStopsBeforeWindow();
    void startErrorsNeedNoDisplay_data();
    void startErrorsNeedNoDisplay();
    void logCopyGetsEverySystemLine();
    void failedLogWriteReportedOnce();
    void failedCsvWriteReportedOnce();
    void logKeepsNewestLinesUpToLimit();
    void logTrimKeepsTheView();
    void logLimitCountsTypedLines();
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
    // The value may be joined to the option with an equals sign and must give the same portName as
    // a separate argument.
    QTest::newRow("port=") << QStringList{"--port=COM7"} << "COM7"
                           << "" << false << false;
    QTest::newRow("both") << QStringList{"--log", "run.log", "--port", "COM3"} << "COM3"
                          << "run.log" << false << false;
    QTest::newRow("help") << QStringList{"--help"} << ""
                          << "" << true << false;
    // In the error rows the port, log and help columns are fillers: parse() compares them only
    // when no error is expected.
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
    // The first element stands for the program name, as in argv. It is skipped by the parser; read
    // as an argument it would be a stray one, and even the "none" row would fail.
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
    // The xcb platform needs an X display, and both display variables are taken away. Creating the
    // GUI application would therefore abort the child, so exit code 0 shows that the help is
    // printed before that point.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KTW5093_RTUTEST_EXE), {"--help"});
    // Returns false when the time runs out, so a child that hangs, for example in an opened
    // window, fails here instead of blocking the run.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY(out.contains("--port <NAME>"));
    QVERIFY(out.contains("--log <FILE>"));
    QVERIFY(out.contains("--csv <FILE>"));
    QVERIFY(out.contains("--help"));
}

// Mended: every start error but --help went on to the GUI first, so that without a display the
// program aborted with the window system's message and exit code 134.
void TestStartOptions::startErrorsNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("stdoutText");
    // A missing parent folder makes the open fail whatever rights the user has; a write-protected
    // file would still open for root.
    const QString noDir = QDir::temp().filePath("no-such-dir-ktw5093/run.log");
    QTest::newRow("unknown option")
        << QStringList{"--baud", "9600"} << 2 << "Unknown option 'baud'."
        << "";
    QTest::newRow("missing value") << QStringList{"--port"} << 2 << "Missing value after '--port'."
                                   << "";
    QTest::newRow("stray argument") << QStringList{"COM1"} << 2 << "Unexpected argument: COM1"
                                    << "";
    QTest::newRow("unopenable log")
        << QStringList{"--log", noDir} << 2 << "Cannot open the log file " + noDir << "";
    const QString noDirCsv = QDir::temp().filePath("no-such-dir-ktw5093/run.csv");
    QTest::newRow("unopenable CSV record")
        << QStringList{"--csv", noDirCsv} << 2 << "Cannot open the CSV file " + noDirCsv << "";
    // The window system's own options stay the window system's: no error of ours.
    QTest::newRow("Qt option, then help") << QStringList{"-style", "fusion", "--help"} << 0 << ""
                                          << "--log <FILE>";
    // Here xcb has to be consumed as the value of --platform. Counted as an argument of its own,
    // it would be a stray one like COM1 above, and the message would be another.
    QTest::newRow("Qt option, then error")
        << QStringList{"--platform", "xcb", "--log"} << 2 << "Missing value after '--log'."
        << "";
}

void TestStartOptions::startErrorsNeedNoDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    QFETCH(QString, stdoutText);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that a value inherited from the test run, such as offscreen, cannot let the child
    // start its GUI without a display.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KTW5093_RTUTEST_EXE), arguments);
    QVERIFY(program.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    // Checked before the exit code, which has a meaning only if the child ended by itself and did
    // not crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY2(err.contains(stderrText), qPrintable(err));
    QVERIFY2(out.contains(stdoutText), qPrintable(out));
}

void TestStartOptions::csvOption() {
    const StartOptions options =
        ParseStartOptions({"ktw5093-rtutest", "--log", "run.log", "--csv", "run.csv"});
    QVERIFY(options.error.isEmpty());
    QCOMPARE(options.csvPath, QString("run.csv"));
    QCOMPARE(options.logPath, QString("run.log"));
    // An option left out gives an empty path without an error, while an option given without its
    // value is an error, so the caller can tell the two apart.
    QVERIFY(ParseStartOptions({"ktw5093-rtutest"}).csvPath.isEmpty());
    QVERIFY(!ParseStartOptions({"ktw5093-rtutest", "--csv"}).error.isEmpty());
}

void TestStartOptions::unopenableCsvFileStopsBeforeWindow_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "no-such-dir/run.csv";
    // The path then names the temporary folder itself, which exists but cannot be opened as a file
    // for writing.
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
    f.window->Log().Flush(); // the event loop runs before the operator types
    f.window->Memo1->appendPlainText(QStringLiteral("typed by the operator"));
    f.Click("BitBtn1");

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly)); // readable while the run goes on
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n');
    const QStringList shown = f.LogLines();
    QCOMPARE(lines, (QStringList{"earlier run", shown[0], shown[2], ""}));
    QVERIFY(lines[1].contains(QStringLiteral(" 发送：")));
}

// Mended: write failures of the copy were ignored, so on a full disk the file ended without a word.
void TestStartOptions::failedLogWriteReportedOnce() {
    WindowFixture f;
    ErrorBoxCloser boxes;
    QString error;
    // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the failure first appears
    // after OpenLogCopy has returned a usable file.
    std::unique_ptr<QFile> full = OpenLogCopy(QStringLiteral("/dev/full"), error);
    QVERIFY2(full, qPrintable(error));
    f.window->Log().SetMirror(std::move(full));
    QVERIFY(f.Open());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 5000);
    // The box must name both the file and the system's reason, in the wording strerror gives for
    // this locale.
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("/dev/full")) &&
                 boxes.texts[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(boxes.texts[0]));
    // The window goes on, and tells no more.
    QSignalSpy ticks(f.window->Timer2, &QTimer::timeout);
    f.Click("BitBtn1");
    f.window->CheckBox3->setChecked(true);
    // Two ticks of the timer and at least three log lines mean that further lines have met the
    // full device before the boxes are counted again.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2 && f.LogLines().size() >= 3, kTicksWaitMs);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(f.LogLines().size() >= 3);
    QVERIFY(f.window->Timer1->isActive() && f.window->Timer2->isActive());
}

// A CSV row that cannot be written is told once, in the box the log copy uses; the traffic log
// keeps its designed lines and the reading goes on.
void TestStartOptions::failedCsvWriteReportedOnce() {
    WindowFixture f;
    ErrorBoxCloser boxes;
    QString error;
    std::unique_ptr<rtu::CsvRecord> full = OpenCsvRecord(QStringLiteral("/dev/full"), error);
    QVERIFY2(full, qPrintable(error));
    f.window->SetCsvRecord(std::move(full));
    QVERIFY(f.Open());
    f.window->CheckBox3->setChecked(true); // unanswered reads end as rows too
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 10000);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("/dev/full")), qPrintable(boxes.texts[0]));
    // Three more read-all exchanges end, each a row that cannot be written.
    const long ended = f.EndedExchanges();
    // The count to start from was taken after the box had appeared, so these three exchanges all
    // come after the failure that was reported.
    QTRY_VERIFY_WITH_TIMEOUT(f.EndedExchanges() >= ended + 3, kTicksWaitMs);
    QCOMPARE(boxes.texts.size(), 1);
    // The failure is told in the box alone; no line of the traffic log may mention the file.
    QCOMPARE(f.LogLines().filter(QStringLiteral("/dev/full")).size(), 0);
    QVERIFY(f.window->Timer1->isActive() && f.window->Timer2->isActive());
}

void TestStartOptions::logKeepsNewestLinesUpToLimit() {
    QPlainTextEdit memo;
    TrafficLog log(&memo, 5);
    for (int i = 1; i <= 8; ++i) {
        log.Append("line " + std::to_string(i));
    }
    // The lines reach the memo together once the event loop runs.
    QTRY_COMPARE(memo.toPlainText(), QString("line 4\nline 5\nline 6\nline 7\nline 8"));
    QCOMPARE(log.LineCount(), 5);

    // Appended a few at a time, past the limit and with empty lines, the memo holds what it
    // holds when each line is appended alone.
    QPlainTextEdit oneByOne;
    oneByOne.setMaximumBlockCount(5);
    for (int i = 1; i <= 8; ++i) {
        oneByOne.appendPlainText(QStringLiteral("line %1").arg(i));
    }
    const std::vector<std::string> more = {"", "line 9", "", "", "line 10", "line 11", ""};
    for (std::size_t i = 0; i < more.size(); ++i) {
        log.Append(more[i]);
        oneByOne.appendPlainText(QString::fromStdString(more[i]));
        if (i % 3 == 1) {
            log.Flush();
        }
    }
    log.Flush();
    QCOMPARE(memo.toPlainText(), QString("\n\nline 10\nline 11\n"));
    QCOMPARE(memo.toPlainText(), oneByOne.toPlainText());
    QCOMPARE(log.LineCount(), 5);

    // The window's own log keeps the newest 100 000 lines, as its README promises.
    WindowFixture f;
    for (int i = 1; i <= TrafficLog::kMaxLines + 5; ++i) {
        f.window->Log().Append("line " + std::to_string(i));
    }
    const QStringList lines = f.LogLines();
    QCOMPARE(lines.size(), 100000);
    QCOMPARE(f.window->Log().LineCount(), 100000);
    QCOMPARE(lines.first(), QString("line 6"));
    QCOMPARE(lines.last(), QString("line 100005"));
}

namespace {

// The text of the visual line at the top of the memo's view.
QString TopLine(QPlainTextEdit& memo) {
    QTextCursor cursor = memo.cursorForPosition(QPoint(2, 2));
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// The last line the view shows, whole or in part.
QString BottomLine(QPlainTextEdit& memo) {
    QTextCursor cursor = memo.cursorForPosition(QPoint(2, memo.viewport()->height() - 3));
    cursor.movePosition(QTextCursor::StartOfLine);
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

} // namespace

// An operator reading back in the log keeps the lines in view while the oldest go; one who
// watches the end keeps watching it.
void TestStartOptions::logTrimKeepsTheView() {
    QPlainTextEdit memo;
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.resize(300, 80);
    memo.show();
    TrafficLog log(&memo, 50);
    for (int i = 1; i <= 50; ++i) {
        log.Append("line " + std::to_string(i));
    }
    log.Flush();
    QApplication::processEvents();
    QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum() - 5);
    QApplication::processEvents();
    const QString shown = TopLine(memo);
    QVERIFY2(shown.startsWith("line ") && shown.mid(5).toInt() > 21, qPrintable(shown));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i) {
            log.Append("more");
        }
        log.Flush();
        QApplication::processEvents();
        QCOMPARE(TopLine(memo), shown);
    }
    QCOMPARE(log.LineCount(), 50);
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
    // More lines at once than the view holds: it shows the newest of them.
    for (int i = 1; i <= 20; ++i) {
        log.Append("new " + std::to_string(i));
    }
    log.Flush();
    QApplication::processEvents();
    QCOMPARE(BottomLine(memo), QString("new 20"));
    log.Append("last");
    log.Flush();
    QApplication::processEvents();
    QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
    QCOMPARE(BottomLine(memo), QString("last"));
    QCOMPARE(log.LineCount(), 50);
    QVERIFY(memo.toPlainText().endsWith(QString("new 20\nlast")));
}

// Lines the operator typed or removed count as the log's lines; the limit holds all the same.
void TestStartOptions::logLimitCountsTypedLines() {
    QPlainTextEdit memo;
    TrafficLog log(&memo, 6);
    for (int i = 1; i <= 4; ++i) {
        log.Append("line " + std::to_string(i));
    }
    log.Flush();
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\ntyped"));
    QCOMPARE(log.LineCount(), 5);
    log.Append("line 5");
    log.Append("line 6");
    log.Flush();
    QCOMPARE(memo.toPlainText(), QString("line 2\nline 3\nline 4\ntyped\nline 5\nline 6"));
    cursor.setPosition(0);
    cursor.setPosition(QString("line 2\nline 3\n").size(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText(); // "line 2" and "line 3" with their ends
    QCOMPARE(log.LineCount(), 4);
    log.Append("line 7");
    log.Append("line 8");
    log.Append("line 9");
    log.Flush();
    QCOMPARE(memo.toPlainText(), QString("typed\nline 5\nline 6\nline 7\nline 8\nline 9"));
}

// qExec returns 0 only if no test failed, so the result can serve as an exit code or be combined
// with those of other test classes.
int RunStartOptionTests(int argc, char** argv) {
    TestStartOptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startoptions.moc"
