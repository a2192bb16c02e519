// ktw5093-check --scan as a user runs it, against virtual modules on a pseudo-terminal: what it
// finds, what it never takes for a module, and how it stops.
#include "testmain.h"

#include "checkprogram.h"
#include "moduleonpty.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests' module answers from a thread of the test on a loaded machine: the allowance is
// raised so that a busy moment is not taken for an empty address (the scan sets are small).
const QStringList kAllowance{"--allowance", "200"};

struct ScanRun : checkprogram::CheckRun {

    // "9600 8N1 7 module" for each row of the table.
    QStringList Findings() const {
        QStringList found;
        for (const QString& line : out.split('\n')) {
            const QStringList columns =
                line.split(QRegularExpression("\\s{2,}|\\s+$"), Qt::SkipEmptyParts);
            if (columns.size() >= 4 && columns[0].toInt() > 0) {
                found << columns.mid(0, 3).join(' ') + ' ' + columns[3].trimmed();
            }
        }
        return found;
    }
    bool Activity() const { return out.contains("activity at "); }
};

ScanRun RunScan(const QStringList& args) {
    return ScanRun{checkprogram::RunCheckProgram(args)};
}

} // namespace

class TestScanProgram : public QObject {
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void csvOfTheFindings();
    void stopInTheMiddle();
    void lineFaultAndUsage_data();
    void lineFaultAndUsage();
};

void TestScanProgram::scan_data() {
    QTest::addColumn<QStringList>("module"); // the virtual module's options
    QTest::addColumn<QStringList>("scan");   // the scan's options besides --port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<bool>("activity");

    const QStringList at9600{"--rates", "9600", "--formats", "8N1"};
    QTest::newRow("address 1") << QStringList{} << at9600 + QStringList{"--addresses", "1-3"} << 0
                               << QStringList{"9600 8N1 1 module"} << false;
    QTest::newRow("address 247") << QStringList{"--address", "247"}
                                 << at9600 + QStringList{"--addresses", "244-247"} << 0
                                 << QStringList{"9600 8N1 247 module"} << false;
    // A pseudo-terminal carries the rate but neither the data bits nor whether parity is on, so
    // the module at 8E1 is told from other rates here, and from other formats below.
    QTest::newRow("19200 8E1") << QStringList{"--baud", "19200", "--format", "8E1", "--strict-line"}
                               << QStringList{"--rates",     "9600,19200", "--formats", "8E1",
                                              "--addresses", "1-3",        "--all"}
                               << 0 << QStringList{"19200 8E1 1 module"} << false;
    QTest::newRow("8N2, not at 8O1")
        << QStringList{"--format", "8N2", "--strict-line", "--address", "2"}
        << QStringList{"--rates", "9600", "--formats", "8O1,8N2", "--addresses", "1-3", "--all"}
        << 0 << QStringList{"9600 8N2 2 module"} << false;
    QTest::newRow("two modules, --all")
        << QStringList{"--address", "7", "--also-address", "12"}
        << at9600 + QStringList{"--addresses", "5-14", "--all"} << 0
        << QStringList{"9600 8N1 7 module", "9600 8N1 12 module"} << false;
    QTest::newRow("two modules, the first only")
        << QStringList{"--address", "7", "--also-address", "12"}
        << at9600 + QStringList{"--addresses", "5-14"} << 0 << QStringList{"9600 8N1 7 module"}
        << false;
    QTest::newRow("two modules at their own rates")
        << QStringList{"--address", "7", "--baud", "19200", "--also-address", "12:9600:8N1"}
        << QStringList{"--rates", "9600,19200", "--formats", "8N1", "--addresses", "6-13", "--all"}
        << 0 << QStringList{"9600 8N1 12 module", "19200 8N1 7 module"} << false;
    QTest::newRow("no module") << QStringList{"--drop"}
                               << at9600 + QStringList{"--addresses", "1-5"} << 1 << QStringList{}
                               << false;
    // Noise now and then: bursts of a few random bytes every 150 to 450 ms.
    QTest::newRow("noise only") << QStringList{"--drop", "--line-noise", "300"}
                                << at9600 + QStringList{"--addresses", "4-7"} << 1 << QStringList{}
                                << true;
    QTest::newRow("module in noise") << QStringList{"--address", "6", "--line-noise", "300"}
                                     << at9600 + QStringList{"--addresses", "4-7", "--all"} << 0
                                     << QStringList{"9600 8N1 6 module"} << true;
    // An answer with a bad CRC is never a module, but it is asked again until a good one comes
    // (noise that runs into an answer spoils it the same way).
    QTest::newRow("answer spoiled twice") << QStringList{"--bad-crc", "--fault-count", "2"}
                                          << at9600 + QStringList{"--addresses", "1-3"} << 0
                                          << QStringList{"9600 8N1 1 module"} << true;
    QTest::newRow("answer always spoiled")
        << QStringList{"--bad-crc"} << at9600 + QStringList{"--addresses", "1-3"} << 1
        << QStringList{} << true;
    // A module that answers with another slave address than it was asked by (a good CRC): the
    // answer is no module's, neither at the address asked nor at the one it names.
    QTest::newRow("answer from another address")
        << QStringList{"--answer-as", "2"} << at9600 + QStringList{"--addresses", "1-3", "--all"}
        << 1 << QStringList{} << true;
    QTest::newRow("exception") << QStringList{"--exception", "2"}
                               << at9600 + QStringList{"--addresses", "1-3"} << 0
                               << QStringList{"9600 8N1 1 refusing (exception 02)"} << false;
}

void TestScanProgram::scan() {
    QFETCH(QStringList, module);
    QFETCH(QStringList, scan);
    QFETCH(int, exitCode);
    QFETCH(QStringList, findings);
    QFETCH(bool, activity);
    ModuleOnPty pty(QStringList{"--still"} + module);
    const ScanRun run = RunScan(QStringList{"--scan", "--port", pty.Link()} + scan + kAllowance);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.Findings(), findings);
    QCOMPARE(run.Activity(), activity);
    QVERIFY2(!run.out.contains("line fault"), qPrintable(run.out));
}

void TestScanProgram::csvOfTheFindings() {
    ModuleOnPty pty({"--still", "--address", "3"});
    QTemporaryDir dir;
    const QString csv = dir.filePath("found.csv");
    const ScanRun run = RunScan(QStringList{"--scan", "--port", pty.Link(), "--rates", "9600",
                                            "--formats", "8N1", "--addresses", "3", "--csv", csv} +
                                kAllowance);
    QCOMPARE(run.exitCode, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(text, QByteArray("baud,format,address,answer,exception,AIN0,AIN1,AIN2,AIN3,AIN4,"
                              "AIN5,AIN6,AIN7,DI0,DI1,DI2,DI3,DO1,DO2,DO3,DO4\r\n"
                              "9600,8N1,3,module,,2.000,4.000,6.000,8.000,10.000,12.000,14.000,"
                              "16.000,0,0,0,0,0,0,0,0\r\n"));
}

void TestScanProgram::stopInTheMiddle() {
    // Far down the order: the scan is stopped long before it comes to the module.
    ModuleOnPty pty({"--still", "--address", "200"});
    const auto heard = [&pty] { return int(pty.Counters().otherAddress); };
    QProcess process;
    process.start(KTW5093_CHECK_PATH, QStringList{"--scan", "--port", pty.Link(), "--rates", "9600",
                                                  "--formats", "8N1"} +
                                          kAllowance);
    QTRY_VERIFY_WITH_TIMEOUT(heard() >= 3, 20000);
    process.terminate(); // SIGTERM, as Ctrl-C's SIGINT
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpression stopped("scan stopped: (\\d+) of 247 candidates");
    const auto match = stopped.match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out));
    const int asked = match.captured(1).toInt();
    QVERIFY(asked >= 3 && asked < 200);
    // Every request the program sent had its time to be answered before it ended: the module
    // has heard exactly those, and nothing is on its way any more.
    QTRY_COMPARE(heard(), asked);
}

void TestScanProgram::lineFaultAndUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such port") << QStringList{"--port", "ttyNoSuchPort", "--rates", "9600"} << 3
                                  << "ttyNoSuchPort";
    QTest::newRow("no port") << QStringList{"--rates", "9600"} << 2 << "--port";
    // Mended: "(Is a directory)", where the other commands say "is a folder".
    QTest::newRow("findings into a folder")
        << QStringList{"--port", "x", "--csv", QDir::tempPath()} << 2
        << QDir::tempPath() + ": cannot write this report file (is a folder)";
    QTest::newRow("rate not offered") << QStringList{"--port", "x", "--rates", "1234"} << 2
                                      << "baud 1234 is not a rate the tool offers";
    QTest::newRow("empty rate list")
        << QStringList{"--port", "x", "--rates", ""} << 2 << "no rates given";
    QTest::newRow("empty format") << QStringList{"--port", "x", "--formats", "8N1,,8E1"} << 2
                                  << "an empty item among the formats '8N1,,8E1'";
    QTest::newRow("bad range") << QStringList{"--port", "x", "--addresses", "0-9"} << 2
                               << "an address is a whole number from 1 to 247";
}

void TestScanProgram::lineFaultAndUsage() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const ScanRun run = RunScan(QStringList{"--scan"} + args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Mended: a port that could not be opened printed "no module found" before its fault.
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
}

int RunScanProgramTests(int argc, char** argv) {
    return RunTestClass<TestScanProgram>(argc, argv);
}

#include "tst_scanprogram.moc"
