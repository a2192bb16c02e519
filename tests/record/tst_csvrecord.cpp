/*
 * Checks how read-all exchanges become CSV text and how that text reaches a file. The first tests
 * take the text alone: single floats, whole rows, the decimal point under other locales, and local
 * times. The later ones open real files in a temporary folder and cover appending, flushing, the
 * choice of exchanges, and open and write errors. Locale and time zone belong to the whole
 * process, so a test that changes them must put them back before the next one runs.
 */
#include "tst_csvrecord.h"

#include "record/csvformat.h"
#include "record/csvrecord.h"
#include "record/isotime.h"
#include "record/readallrecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale>

using namespace rtu;
using namespace std::chrono_literals;

// Lets an ExchangeRecord travel as a column of a data table. It has to stand outside any namespace
// and before the first use of the type with addColumn or QFETCH.
Q_DECLARE_METATYPE(rtu::ExchangeRecord)

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Eighteen columns, so 17 commas: time, status, eight analog values, four inputs and four outputs.
// Inputs are numbered from 0 but outputs from 1.
const QString kHeader = "time,status,AIN0,AIN1,AIN2,AIN3,AIN4,AIN5,AIN6,AIN7,DI0,DI1,DI2,DI3,"
                        "DO1,DO2,DO3,DO4";

// The values of the module's example reply: AIN0..AIN4 1, 12.5, 0.1, 4.0625, 0.125; DI bytes
// 01 00 00 02; DO bytes 01 00 00 01.
StatusValues WorkedValues() {
    StatusValues v;
    v.analog = {1.0f, 12.5f, 0.1f, 4.0625f, 0.125f, 0, 0, 0};
    v.inputs = {1, 0, 0, 2};
    v.outputs = {1, 0, 0, 1};
    return v;
}

// Builds an exchange with a fixed end time, 2027-01-15T08:00:00.125 UTC, so a written time can be
// compared exactly. By default it is a read-all without values.
ExchangeRecord Record(ExchangeOutcome outcome, std::optional<StatusValues> values = {},
                      ExchangeKind kind = ExchangeKind::ReadAll) {
    ExchangeRecord r;
    r.kind = kind;
    r.outcome = outcome;
    r.values = values;
    r.endedAt = std::chrono::system_clock::time_point(1'800'000'000'125ms);
    return r;
}

// The time is passed to CsvRow as ready text, so a plain T keeps these rows independent of clock
// and zone.
QString Row(const ExchangeRecord& r) {
    return QString::fromStdString(CsvRow("T", r));
}

// Sets TZ for the test's duration.
class ZoneGuard {
public:
    // Remembers whether TZ was set at all, not just its text, because an unset TZ and an empty one
    // do not mean the same. tzset makes the C library take up the change.
    explicit ZoneGuard(const QByteArray& zone)
        : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Runs also when a failed check leaves the test early, so a test zone does not leak into later
    // tests.
    ~ZoneGuard() {
        if (m_had) {
            qputenv("TZ", m_old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Replaces only the decimal point. The locale it is given to owns the object and deletes it, which
// is why the test can pass a bare new.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Splits at CR LF and drops the empty piece after the last line end, so "a", CR LF, "b", CR LF
// gives two lines and an empty file none. A last line without its line end is still counted. An
// unreadable file gives one marker line, which then shows up in the failed comparison.
QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {"<unreadable>"};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace

void TestCsvRecord::floatTexts_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1.0f << "1";
    // The digits are those a float needs, not a double: widened to double, the same value would
    // show as 0.10000000149011612.
    QTest::newRow("0.1 single") << 0.1f << "0.1";
    QTest::newRow("4.0625") << 4.0625f << "4.0625";
    QTest::newRow("negative tiny") << -0.0004f << "-0.0004";
    // The sign of zero is kept, because the text must give back the same bits.
    QTest::newRow("negative zero") << -0.0f << "-0";
    QTest::newRow("hundred") << 100.0f << "100";
    // A millionth is still written out in full; the next power of ten down switches to an
    // exponent.
    QTest::newRow("millionth") << 1e-6f << "0.000001";
    QTest::newRow("below a millionth") << 1e-7f << "1e-07";
    QTest::newRow("large") << 1e20f << "1e+20";
    QTest::newRow("largest") << std::numeric_limits<float>::max() << "3.4028235e+38";
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min() << "1e-45";
    QTest::newRow("NaN") << kNaN << "nan";
    // The sign bit of a NaN is dropped, so there is only one spelling to expect in the file.
    QTest::newRow("NaN with sign bit") << -kNaN << "nan";
    QTest::newRow("+inf") << kInf << "inf";
    QTest::newRow("-inf") << -kInf << "-inf";
}

// Shortest text that gives back the same float.
void TestCsvRecord::floatTexts() {
    QFETCH(float, value);
    QFETCH(QString, text);
    const std::string written = CsvFloat(value);
    QCOMPARE(QString::fromStdString(written), text);
    const float back = std::strtof(written.c_str(), nullptr);
    // A NaN is unequal even to itself and its sign is not written, so only its being a NaN can be
    // checked.
    if (std::isnan(value)) {
        QVERIFY(std::isnan(back));
    } else {
        // Compares the bytes, because == treats -0 and 0 as equal and QCOMPARE on floats allows a
        // small difference.
        QCOMPARE(std::memcmp(&back, &value, sizeof value), 0);
    }
}

void TestCsvRecord::rows_data() {
    QTest::addColumn<ExchangeRecord>("record");
    QTest::addColumn<QString>("row");
    QTest::newRow("decoded reply") << Record(ExchangeOutcome::Answered, WorkedValues())
                                   << "T,ok,1,12.5,0.1,4.0625,0.125,0,0,0,1,0,0,0,1,0,0,1";
    StatusValues odd = WorkedValues();
    odd.analog = {kNaN, kInf, -kInf, -0.0004f, 0, 0, 0, 0};
    QTest::newRow("NaN and infinities") << Record(ExchangeOutcome::Answered, odd)
                                        << "T,ok,nan,inf,-inf,-0.0004,0,0,0,0,1,0,0,0,1,0,0,1";
    // A row without values keeps its 16 empty fields, so the columns still line up with the
    // header.
    QTest::newRow("failed check") << Record(ExchangeOutcome::CrcFailure) << "T,crc,,,,,,,,,,,,,,,,";
    QTest::newRow("no answer") << Record(ExchangeOutcome::NoAnswer)
                               << "T,no-answer,,,,,,,,,,,,,,,,";
    QTest::newRow("exception") << Record(ExchangeOutcome::Exception)
                               << "T,exception,,,,,,,,,,,,,,,,";
    QTest::newRow("other answer") << Record(ExchangeOutcome::OtherAnswer)
                                  << "T,other,,,,,,,,,,,,,,,,";
    // Values that came with an outcome other than a decoded reply are not written.
    QTest::newRow("crc with stale values")
        << Record(ExchangeOutcome::CrcFailure, WorkedValues()) << "T,crc,,,,,,,,,,,,,,,,";
}

void TestCsvRecord::rows() {
    QFETCH(ExchangeRecord, record);
    QFETCH(QString, row);
    QCOMPARE(Row(record), row);
    // Checks the expected text itself: a comma too few or too many in the table above is noticed
    // here.
    QCOMPARE(row.count(','), kHeader.count(','));
    QCOMPARE(QString::fromStdString(CsvHeader()), kHeader);
}

// Neither the C locale nor the C++ global locale may turn the decimal point into a comma.
void TestCsvRecord::pointsUnderACommaLocale() {
    const std::string before = CsvRow("T", Record(ExchangeOutcome::Answered, WorkedValues()));
    // Takes the current locale with one facet exchanged. Such a mixed locale has no name to hand
    // to the C library, so the C locale is switched separately on the next line.
    const std::locale oldGlobal = std::locale::global(std::locale(std::locale(), new CommaPunct));
    const bool haveCLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string under = CsvRow("T", Record(ExchangeOutcome::Answered, WorkedValues()));
    char probe[16];
    // Has to print while the locale is still switched; it is compared only after everything has
    // been put back.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Both locales are restored before the first check, because a failing QCOMPARE leaves the
    // function at once and would otherwise leave the comma in force for later tests.
    std::setlocale(LC_ALL, "C");
    std::locale::global(oldGlobal);
    QCOMPARE(QString::fromStdString(under), QString::fromStdString(before));
    if (!haveCLocale) {
        QSKIP("no de_DE.UTF-8 locale here (LOCPATH); only the C++ global locale was tried");
    }
    QCOMPARE(QString(probe), QString("1,5")); // the locale really was in force
}

void TestCsvRecord::localTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 2026-12-15T01:42:30.125Z
    const qint64 worked = 1'797'298'950'125;
    // POSIX zone texts count the other way round: CST-8 is eight hours ahead of UTC and NST3:30 is
    // three and a half hours behind. Written like this, they need no installed zone database.
    QTest::newRow("UTC+8") << QByteArray("CST-8") << worked << "2026-12-15T09:42:30.125+08:00";
    QTest::newRow("UTC") << QByteArray("UTC0") << worked << "2026-12-15T01:42:30.125+00:00";
    QTest::newRow("UTC-3:30, day before")
        << QByteArray("NST3:30") << worked << "2026-12-14T22:12:30.125-03:30";
    QTest::newRow("whole second") << QByteArray("UTC0") << worked - 125
                                  << "2026-12-15T01:42:30.000+00:00";
    // One millisecond before the epoch must round down to the previous second, giving 59.999.
    // Cutting towards zero would give second 0 of 1970 and a negative fraction.
    QTest::newRow("before 1970") << QByteArray("UTC0") << qint64(-1)
                                 << "1969-12-31T23:59:59.999+00:00";
}

void TestCsvRecord::localTime() {
    QFETCH(QByteArray, zone);
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // Must exist before IsoLocalTime is called, which reads the zone in force at that moment.
    ZoneGuard guard(zone);
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    QCOMPARE(QString::fromStdString(IsoLocalTime(when)), text);
}

void TestCsvRecord::file_data() {
    QTest::addColumn<QByteArray>("existing"); // null: no file yet
    QTest::addColumn<QStringList>("firstLines");
    QTest::newRow("new file") << QByteArray() << QStringList{kHeader};
    // Empty but not null, so file() creates a file of no bytes. It must get the header just as a
    // missing file does.
    QTest::newRow("empty file") << QByteArray("") << QStringList{kHeader};
    QTest::newRow("earlier run") << QByteArray(kHeader.toUtf8() + "\r\nA,ok\r\n")
                                 << QStringList{kHeader, "A,ok"};
}

// Added to, never emptied; the header once, only into a file that holds nothing; every row is
// in the file as soon as it is recorded.
void TestCsvRecord::file() {
    QFETCH(QByteArray, existing);
    QFETCH(QStringList, firstLines);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    if (!existing.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    std::string error;
    auto record = CsvRecord::Open(path.toStdString(), error);
    QVERIFY2(record, error.c_str());
    record->Record(Record(ExchangeOutcome::Answered, WorkedValues()));
    // Read while the record is still open, so the row must already have left its buffer. A new
    // file then has two lines, header and row.
    QCOMPARE(FileLines(path).size(), firstLines.size() + 1); // flushed at once
    record->Record(Record(ExchangeOutcome::CrcFailure));
    record.reset();

    // Set only for the second opening, so the third row has a predictable time. The first two rows
    // carry the machine's own zone and are checked by their other fields.
    ZoneGuard guard("UTC0");
    auto again = CsvRecord::Open(path.toStdString(), error);
    QVERIFY(again);
    again->Record(Record(ExchangeOutcome::NoAnswer));
    again.reset();

    const QStringList lines = FileLines(path);
    QCOMPARE(lines.mid(0, firstLines.size()), firstLines);
    const QStringList rows = lines.mid(firstLines.size());
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].contains(",ok,1,12.5,"));
    QVERIFY(rows[1].contains(",crc,"));
    QCOMPARE(rows[2], QString("2027-01-15T08:00:00.125+00:00,no-answer,,,,,,,,,,,,,,,,"));
    // Counted after two openings: the second one must find the file filled and leave the header
    // out.
    QCOMPARE(lines.count(kHeader), 1);
}

void TestCsvRecord::onlyReadAllExchangesAreRecorded() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    std::string error;
    auto record = CsvRecord::Open(path.toStdString(), error);
    QVERIFY(record);
    record->Record(Record(ExchangeOutcome::Answered, {}, ExchangeKind::RelayCommand));
    // Opening alone writes nothing either: the header reaches the file together with the first
    // recorded row, which is why two lines appear after the next call.
    QCOMPARE(QFile(path).size(), qint64(0));
    record->Record(Record(ExchangeOutcome::NoAnswer));
    QCOMPARE(FileLines(path).size(), 2);
}

// The window's recorder: a decoded reply is a sample, any other read-all a gap in every curve
// and a row with its status only; a relay command is neither.
void TestCsvRecord::recorderKeepsEveryReadAllInTrendAndRecord() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    std::string error;
    ReadAllRecorder recorder;
    // Record returns true for a read-all even without a CSV. This exchange is in the trend but not
    // in the file, so the trend ends with three entries and the file with a header and two rows.
    QVERIFY(recorder.Record(Record(ExchangeOutcome::NoAnswer))); // before a CSV: trend only
    recorder.SetCsvRecord(CsvRecord::Open(path.toStdString(), error));
    QVERIFY(recorder.Record(Record(ExchangeOutcome::Answered, WorkedValues())));
    // A relay command returns false and leaves both the trend and the file as they were.
    QVERIFY(!recorder.Record(Record(ExchangeOutcome::Answered, {}, ExchangeKind::RelayCommand)));
    QVERIFY(recorder.Record(Record(ExchangeOutcome::CrcFailure)));

    const TrendModel& trend = recorder.Trend();
    QCOMPARE(trend.Size(), std::size_t{3});
    QVERIFY(std::isnan(trend.At(0).values[0]));
    QCOMPARE(trend.At(1).values[1], 12.5f);
    for (const float value : trend.At(2).values) {
        QVERIFY(std::isnan(value));
    }
    const QStringList lines = FileLines(path);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[1].contains(",ok,1,12.5,"));
    QVERIFY(lines[2].contains(",crc,"));
}

void TestCsvRecord::anUnopenablePathIsAnError_data() {
    QTest::addColumn<QString>("relative");
    // Missing folders are not created on the way, so the path stays unopenable.
    QTest::newRow("missing folder") << "no/such/folder/run.csv";
    // The dot makes the path name the temporary folder itself, which cannot be opened for writing
    // as a file.
    QTest::newRow("a folder") << ".";
}

void TestCsvRecord::anUnopenablePathIsAnError() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    const QString path = dir.filePath(relative);
    std::string error;
    QVERIFY(!CsvRecord::Open(path.toStdString(), error));
    // Only the part up to the colon is compared; the reason after it comes from the system and can
    // differ.
    QVERIFY2(QString::fromStdString(error).startsWith("Cannot open the CSV file " + path + ": "),
             error.c_str());
}

// A device that takes no bytes: the first failing row is reported, later ones are not.
void TestCsvRecord::aFailingWriteIsReportedOnce() {
    // On Linux this device can be opened like a file, but writing to it fails as if the disk were
    // full.
    if (!QFile::exists("/dev/full")) {
        QSKIP("no /dev/full here");
    }
    std::string error;
    auto record = CsvRecord::Open("/dev/full", error);
    // Opening must succeed here, so the error can only come from the first row.
    QVERIFY2(record, error.c_str());
    QStringList reports;
    record->OnWriteFailure(
        [&](const std::string& message) { reports << QString::fromStdString(message); });
    for (int i = 0; i < 3; ++i) {
        record->Record(Record(ExchangeOutcome::Answered, WorkedValues()));
    }
    // Three rows fail but one message arrives, so a full disk does not bring a new report with
    // each exchange.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].startsWith("Cannot write to the CSV file /dev/full: "),
             qPrintable(reports[0]));
}
