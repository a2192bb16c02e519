// Results files read back: the records a station rebuilds its day from, a torn last line told
// apart, the old layout and anything else refused with its line; the attempts and the retest
// policy counted from them; the plan's hash.
#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/reporttexts.h"
#include "check/resultsfile.h"
#include "check/retest.h"
#include "check/sha256.h"
#include "check/sharedresults.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace rtu::check;
using namespace std::chrono;

// Builds results files as bytes in memory, or in a temporary folder, and holds them against what
// the reader, the appender and the shared-file object make of them. Header and Row turn out valid
// lines from the same column list the program uses, and most cases spoil one detail of such a
// line. Text cases go through ReadResultsText; file cases write the bytes, close or flush, and
// then inspect, look or append. A SharedResultsFile remembers how far it has read, so the order of
// its Look, Check and Append calls is part of what those cases test. The last cases feed verdicts
// to RetestHistory and bytes to Sha256Hex.
Q_DECLARE_METATYPE(rtu::check::ResultsFileError::Kind)

namespace {

// Puts the fields together as they are, without quoting: a caller that wants a comma or quote
// inside a field writes the CSV quoting itself, and the refusal cases use this to put broken
// quotes into a line.
QByteArray Joined(const std::vector<std::string>& fields) {
    QByteArray line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i > 0 ? "," : "") + QByteArray::fromStdString(fields[i]);
    }
    return line + "\r\n";
}

// The columns depend on the number of reads, so a Header(3) goes with Row(..., 3); mixing the
// numbers gives a line whose field count does not fit its header.
QByteArray Header(int reads = 1) {
    return Joined(RecordColumns(reads));
}

// A record of a one-read plan; `fixed` overrides the first columns in order, the socket and
// the marginal channels left out: they are put in after the station and after the first
// failure, empty as at a station of one socket with no marginal reading.
QByteArray Row(std::vector<std::string> fixed, int reads = 1) {
    // With fewer than two fields there is nothing to shift, and the defaults below supply the
    // empty socket. With two or more, a caller's third field, the operator, moves from index 2 to
    // index 3.
    if (fixed.size() >= 2) {
        fixed.insert(fixed.begin() + 2, "");
    }
    constexpr auto kMarginal = static_cast<std::ptrdiff_t>(RecordColumn::Marginal);
    // Counted after the socket is in. A row given up to its first failure has 7 fields, 8 with the
    // socket, and takes the empty marginal column from the defaults; a row given up to its retries
    // has 12, then 13, and 14 with the marginal column, so that "41" and "3" land at indices 12
    // and 13, where the defaults have "40" and "0".
    if (fixed.size() > static_cast<std::size_t>(kMarginal)) {
        fixed.insert(fixed.begin() + kMarginal, ""); // none marginal, as the callers leave it
    }
    const std::vector<std::string> defaults{"2026-12-15T10:30:05Z",
                                            "ST1",
                                            "",
                                            "op7",
                                            "SN1",
                                            "1",
                                            "PASS",
                                            "",
                                            "",
                                            "plan.toml",
                                            std::string(64, 'a'),
                                            "ktw5093-check 1.3",
                                            "40",
                                            "0",
                                            "3.2",
                                            "yes",
                                            "0f8e3c2a-5b1d-4e6f-9a7b-3c2d1e0f9a8b"};
    // Starts at the first column the caller left out, so a given field is kept even where it is
    // empty: "" for the requests stays empty and does not become "40".
    for (std::size_t i = fixed.size(); i < defaults.size(); ++i) {
        fixed.push_back(defaults[i]);
    }
    // The defaults end before the columns of the readings; the resize adds those as "0", as many
    // as the header of this number of reads has. The last field of a row is therefore a single
    // "0", which the cases that chop a few bytes off the end rely on.
    fixed.resize(RecordColumns(reads).size(), "0");
    return Joined(fixed);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Where a slot X has a partner X_data, that
// one runs first and fills a table, and X then runs once per row and takes its values by column
// name with QFETCH; the names and types in the two must agree.
class ResultsFileTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheRecordsTheBooksNeed() {
        const QByteArray text =
            Header() +
            Row({"2026-12-15T10:30:05Z", "ST1", "op7", "SN1", "1", "FAIL", "read 1 AIN0"}) +
            Row({"2026-12-15T10:31:00Z", "ST1", "op7", "SN1", "2", "PASS", "", "p", "h", "s", "41",
                 "3"}) +
            Row({"2026-12-15T10:32:00Z", "ST1", "", "\"SN, \"\"2\"\"\"", "", "STOPPED", "stop"});
        const ResultsContents contents = ReadResultsText(text.toStdString());
        QCOMPARE(contents.reads, 1);
        QVERIFY(!contents.torn);
        QCOMPARE(contents.records.size(), std::size_t(3));
        const ResultRecord& first = contents.records[0];
        QCOMPARE(first.line, std::size_t(2));
        QCOMPARE(first.time, sys_days{2026y / December / 15} + 10h + 30min + 5s);
        QCOMPARE(first.station, std::string("ST1"));
        QCOMPARE(first.operatorId, std::string("op7"));
        QCOMPARE(first.verdict, CheckVerdict::Fail);
        QCOMPARE(first.firstFailure, std::string("read 1 AIN0"));
        QCOMPARE(contents.records[1].attempt, std::optional<int>(2));
        QCOMPARE(contents.records[1].requests, 41);
        QCOMPARE(contents.records[1].retries, 3);
        QCOMPARE(contents.records[2].serial, std::string("SN, \"2\""));
        QCOMPARE(contents.records[2].attempt, std::optional<int>());
        QCOMPARE(contents.records[2].verdict, CheckVerdict::Stopped);
    }

    // A record's time to the millisecond the check started at, and a whole second as files of
    // earlier releases have it, in one file.
    void readsTimesToTheMillisecond() {
        const QByteArray text = Header() + Row({"2026-12-15T10:30:05Z"}) +
                                Row({"2026-12-15T10:30:05.007Z"}) +
                                Row({"2026-12-15T10:30:05.999Z"});
        const ResultsContents contents = ReadResultsText(text.toStdString());
        QCOMPARE(contents.records.size(), std::size_t(3));
        const auto second = sys_days{2026y / December / 15} + 10h + 30min + 5s;
        QCOMPARE(contents.records[0].time, second);
        QCOMPARE(contents.records[1].time, second + 7ms);
        QCOMPARE(contents.records[2].time, second + 999ms);
        // The time is cut to the millisecond, not rounded: 7.8 ms is written as .007. A whole
        // second still gets its three digits, so what is written now has one form, while the
        // reader takes both.
        QCOMPARE(RecordTimeText(second + 7ms + 800us), std::string("2026-12-15T10:30:05.007Z"));
        QCOMPARE(RecordTimeText(second), std::string("2026-12-15T10:30:05.000Z"));
    }

    void newOrEmptyFilesHoldNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("reads");
        // Without a header there is no number of reads to tell, so it stays 0; with one, it comes
        // from the header's columns, even when no record follows.
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("header only") << Header(3) << 3;
        QTest::newRow("line ends without CR") << Header(2).replace("\r\n", "\n") << 2;
    }
    void newOrEmptyFilesHoldNothing() {
        QFETCH(QByteArray, text);
        QFETCH(int, reads);
        const ResultsContents contents = ReadResultsText(text.toStdString());
        QCOMPARE(contents.reads, reads);
        QVERIFY(contents.records.empty());
        QVERIFY(!contents.torn);
    }

    // A write cut short leaves a last line without its line end: reported, never counted, however
    // much of it there is.
    void tornLastLineIsToldAndNotCounted_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("tornLine");
        const QByteArray good = Header() + Row({});
        const QByteArray next = Row({"2026-12-15T11:00:00Z", "ST1", "op7", "SN2"});
        QTest::newRow("cut in a field") << good + next.left(30) << 1 << 3;
        // Four bytes off the end are the line end, the last field's "0" and the comma before it,
        // which leaves the line one field short.
        QTest::newRow("all but the last field") << good + next.chopped(4) << 1 << 3;
        // An open quote in a last line without a line end is a torn line. The same open quote in a
        // line that has its end is refused as a bad record, in the case "quote left open" further
        // down.
        QTest::newRow("in an open quote") << good + "2026-12-15T11:00:00Z,\"ST" << 1 << 3;
        QTest::newRow("zeros after a power cut") << good + QByteArray(512, '\0') << 1 << 3;
        QTest::newRow("header cut") << Header().left(17) << 0 << 1;
    }
    void tornLastLineIsToldAndNotCounted() {
        QFETCH(QByteArray, text);
        QFETCH(int, records);
        QFETCH(int, tornLine);
        const ResultsContents contents = ReadResultsText(text.toStdString());
        QCOMPARE(int(contents.records.size()), records);
        QVERIFY(contents.torn);
        QCOMPARE(int(contents.torn->line), tornLine);
        // The torn piece runs to the last byte of the text. An appender can therefore cut the file
        // at the offset and lose nothing but the piece it has put aside.
        QCOMPARE(int(contents.torn->offset + contents.torn->bytes), int(text.size()));
        if (tornLine == 1) {
            QCOMPARE(int(contents.torn->offset), 0);
        } else {
            // The piece begins right behind a line end, so what stays in front of it is whole
            // lines. The header case has no byte before it and is checked apart.
            QCOMPARE(text.at(qsizetype(contents.torn->offset) - 1), '\n');
        }
    }

    void refusesWhatIsNoRecordWithItsLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ResultsFileError::Kind>("kind");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        using Kind = ResultsFileError::Kind;
        const QByteArray good = Header() + Row({});
        // A file of the old layout has a kind of its own, apart from a file of some other program,
        // so that the user can be told which of the two it is.
        QTest::newRow("old layout")
            << QByteArray("time,serial,verdict,first_failure,read1_AIN0\r\n2026-12-15T10:30:05Z,"
                          "SN1,PASS,,4.000\r\n")
            << Kind::OldLayout << 1 << "old layout";
        QTest::newRow("another program's file")
            << QByteArray("name,value\r\n") << Kind::NotResults << 1 << "'name'";
        // Mended: the text was quoted as it was, a NUL cutting the message short and an escape
        // sequence reaching the terminal.
        QTest::newRow("control characters in a quoted field")
            << QByteArray("na\0\0me\x1B[2J,value\r\n", 18) << Kind::NotResults << 1
            << QString::fromUtf8("'na\uFFFD\uFFFDme\uFFFD[2J'");
        // Saved by a spreadsheet on a Chinese Windows: GBK, not UTF-8.
        QTest::newRow("a serial in GBK")
            << good + Row({"2026-12-15T10:30:05Z", "ST1", "op7", "\xB2\xE2\xCA\xD4"})
            << Kind::NotUtf8 << 3 << "not UTF-8 text (the byte 0xB2";
        // This header would be refused as another program's anyway; that the kind is NotUtf8 shows
        // that the encoding is judged before the column names.
        QTest::newRow("a header in Latin-1")
            << QByteArray("caf\xE9,value\r\n") << Kind::NotUtf8 << 1 << "GBK";
        // The same names in another order are refused, since fields are read by position:
        // otherwise a socket would be taken for a station.
        QTest::newRow("columns reordered") << Header().replace("station,socket", "socket,station")
                                           << Kind::NotResults << 1 << "header";
        QTest::newRow("an empty first line")
            << QByteArray("\r\n") << Kind::NotResults << 1 << "header";
        // Taking out "yes" with one comma leaves one field too few; the next case adds a comma and
        // has one too many. Both have the right text in their other fields, so it is the count
        // that refuses them.
        QTest::newRow("a field short") << good + Row({}).replace(",yes,", ",") << Kind::BadRecord
                                       << 3 << "fields, the header has";
        QTest::newRow("a field over")
            << good + Row({}).replace(",yes,", ",yes,,") << Kind::BadRecord << 3 << "more fields";
        QTest::newRow("an empty line")
            << good + "\r\n" + Row({}) << Kind::BadRecord << 3 << "empty line";
        // The line has its end, so it counts as finished and the quote as an error in it. A quoted
        // field does not run on into the next line.
        QTest::newRow("quote left open") << good + Row({"2026-12-15T10:30:05Z", "\"ST1"})
                                         << Kind::BadRecord << 3 << "does not close";
        QTest::newRow("after a closing quote") << good + Row({"2026-12-15T10:30:05Z", "\"ST\"1"})
                                               << Kind::BadRecord << 3 << "after its closing";
        QTest::newRow("a bare quote")
            << good + Row({"2026-12-15T10:30:05Z", "S\"T"}) << Kind::BadRecord << 3 << "not quoted";
        QTest::newRow("a time of another form")
            << good + Row({"2026-12-15 10:30:05"}) << Kind::BadRecord << 3 << "UTC time";
        // Has the right form and digits but is no day of the calendar, so a check of the pattern
        // alone would let it pass.
        QTest::newRow("the 30th of February")
            << good + Row({"2026-02-30T10:30:05Z"}) << Kind::BadRecord << 3 << "UTC time";
        // A fraction has exactly three digits or is left out together with its point; two digits
        // and six are both refused.
        QTest::newRow("two digits of milliseconds")
            << good + Row({"2026-12-15T10:30:05.12Z"}) << Kind::BadRecord << 3 << "UTC time";
        QTest::newRow("microseconds")
            << good + Row({"2026-12-15T10:30:05.123456Z"}) << Kind::BadRecord << 3 << "UTC time";
        QTest::newRow("a letter for a digit")
            << good + Row({"2026-12-15T10:30:05.1x3Z"}) << Kind::BadRecord << 3 << "UTC time";
        // Hours go from 0 to 23; midnight is 00:00:00 of the next day.
        QTest::newRow("hour 24") << good + Row({"2026-12-15T24:00:00Z"}) << Kind::BadRecord << 3
                                 << "UTC time";
        // Verdicts are compared with their case: "PASS" is one, "pass" is not.
        QTest::newRow("an unknown verdict")
            << good + Row({"2026-12-15T10:30:05Z", "S", "o", "SN", "1", "pass"}) << Kind::BadRecord
            << 3 << "verdict 'pass'";
        // Attempts count from 1. An empty field means no attempt number, but a 0 is refused and
        // not taken to mean the same.
        QTest::newRow("attempt 0") << good + Row({"2026-12-15T10:30:05Z", "S", "o", "SN", "0"})
                                   << Kind::BadRecord << 3 << "attempt";
        // Well formed digits, but more than a 32-bit int holds (2,147,483,647); the number is
        // refused and neither wrapped round nor cut to the largest.
        QTest::newRow("attempt past int")
            << good + Row({"2026-12-15T10:30:05Z", "S", "o", "SN", "99999999999"})
            << Kind::BadRecord << 3 << "attempt";
        QTest::newRow("negative retries") << good + Row({"2026-12-15T10:30:05Z", "S", "o", "SN",
                                                         "1", "PASS", "", "p", "h", "s", "4", "-1"})
                                          << Kind::BadRecord << 3 << "retries";
        // A plain run of digits is asked for, so a plus sign is refused even though the value
        // would be in range.
        QTest::newRow("requests with a sign") << good + Row({"2026-12-15T10:30:05Z", "S", "o", "SN",
                                                             "1", "PASS", "", "p", "h", "s", "+4"})
                                              << Kind::BadRecord << 3 << "requests";
        // Unlike the attempt, the number of requests may not be left out.
        QTest::newRow("requests empty")
            << good +
                   Row({"2026-12-15T10:30:05Z", "S", "o", "SN", "1", "PASS", "", "p", "h", "s", ""})
            << Kind::BadRecord << 3 << "requests";
        QTest::newRow("a torn line closed by hand")
            << good + Row({}).left(40) + "\r\n" + Row({}) << Kind::BadRecord << 3 << "fields";
    }
    void refusesWhatIsNoRecordWithItsLine() {
        QFETCH(QByteArray, text);
        QFETCH(ResultsFileError::Kind, kind);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            ReadResultsText(text.toStdString());
            // Reached when nothing was thrown; QFAIL ends the function, so a text that was read
            // without complaint cannot pass for a refused one.
            QFAIL("read as records");
        } catch (const ResultsFileError& error) {
            // What() with a capital gives the kind, what() the whole message. The message is the
            // reason with "line N: " in front, which the checks below hold it to.
            QCOMPARE(error.What(), kind);
            QCOMPARE(int(error.Line()), line);
            QVERIFY2(QString::fromStdString(error.Reason()).contains(reason), error.what());
            QVERIFY(QString(error.what()).startsWith(QString("line %1: ").arg(line)));
            // The test for c >= 0 is needed where char is signed: the bytes of U+FFFD and of other
            // non-ASCII text are negative there and would count as control characters. A tab is
            // let through.
            QVERIFY2(std::none_of(error.Reason().begin(), error.Reason().end(),
                                  [](char c) { return c != '\t' && c >= 0 && c < 0x20; }),
                     "a reason holds no control character");
            QCOMPARE(std::string(error.what()),
                     "line " + std::to_string(line) + ": " + error.Reason());
        }
    }

    void inspectionJudgesTheFileForThePlan() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        CheckPlan threeReads;
        threeReads.timing.reads = 3;
        // A file that does not exist yet is no problem, since the first append will make it;
        // inspecting must not create it, or a plan that was merely checked would leave an empty
        // file behind.
        QCOMPARE(InspectResultsFile(path.toStdString(), threeReads).problem, std::string());
        QVERIFY(!QFile::exists(path)); // nothing made

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A header for three reads, one whole record and the first 9 bytes of another. The torn
        // end is told in the contents and is not a problem, because the next append deals with it.
        file.write(Header(3) + Row({}, 3) + Row({}, 3).left(9));
        file.close();
        const ResultsFileState state = InspectResultsFile(path.toStdString(), threeReads);
        QCOMPARE(state.problem, std::string());
        QCOMPARE(state.contents.records.size(), std::size_t(1));
        QVERIFY(state.contents.torn);

        // The same file is judged against a plan with the default number of reads, which is not
        // three. The problem concerns the file as a whole, so the path is followed by ": " and no
        // line number.
        const std::string other = InspectResultsFile(path.toStdString(), CheckPlan{}).problem;
        QVERIFY2(other.find("another number of reads") != std::string::npos, other.c_str());
        // rfind with position 0 tries only the start of the string, so this asks whether the text
        // begins with the path.
        QVERIFY(other.rfind(path.toStdString() + ": ", 0) == 0);
    }

    void inspectionNamesTheFileLineAndWhatToDo_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("said");
        QTest::newRow("old layout") << QByteArray("time,serial,verdict,first_failure\r\n")
                                    << ":1: the header is the old layout";
        QTest::newRow("damaged") << Header() + Row({}) + "x\r\n"
                                 << ":3: not a record";
    }
    void inspectionNamesTheFileLineAndWhatToDo() {
        QFETCH(QByteArray, text);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        const ResultsFileState state = ReadResultsFile(path.toStdString());
        const QString problem = QString::fromStdString(state.problem);
        QVERIFY2(problem.startsWith(path + said), qPrintable(problem));
        QVERIFY2(problem.contains("start a new results file"), qPrintable(problem));
        QVERIFY(state.contents.records.empty());
    }

    // The appender's side of a torn line: whatever was cut off goes to FILE.torn with a line end,
    // the record lands on a line of its own, a whole file is left as it is.
    void appendMovesACutOffLastLineAside_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("kept"); // what stays of `before`
        QTest::addColumn<QByteArray>("aside");
        const QByteArray whole = Header() + Row({});
        QTest::newRow("new file") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("whole") << whole << whole << QByteArray();
        QTest::newRow("cut in a record")
            << whole + "2026-12-15T1" << whole << QByteArray("2026-12-15T1");
        // Three bytes off leave the last comma in place. The number of fields is then right but
        // the last one is empty, and the line still counts as torn.
        QTest::newRow("cut in its last field")
            << whole + Row({}).chopped(3) << whole << Row({}).chopped(3);
        // Nothing of the file is worth keeping here, so the 9 bytes go aside and the header is
        // written anew, as for a new file.
        QTest::newRow("header cut") << Header().left(9) << QByteArray() << Header().left(9);
        QTest::newRow("zeros of a power cut")
            << whole + QByteArray(5000, '\0') << whole << QByteArray(5000, '\0');
    }
    void appendMovesACutOffLastLineAside() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, aside);
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        if (!before.isEmpty()) {
            // The inner block closes the file, and so writes out its buffer, before AppendRecord
            // opens the same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        const QByteArray record = Row({"2026-12-15T12:00:00Z"});
        // The return value is the number of bytes moved aside, without the line end added to them
        // in the other file; 0 means that the file was whole.
        const std::size_t moved =
            AppendRecord(path.toStdString(), Header().toStdString(), record.toStdString());
        QCOMPARE(moved, std::size_t(aside.size()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The header goes in only where nothing was kept. In a file that has one, the record
        // follows the kept bytes directly.
        QCOMPARE(file.readAll(), (kept.isEmpty() ? Header() : kept) + record);
        QFile torn(QString::fromStdString(TornLinesPath(path.toStdString())));
        QCOMPARE(torn.exists(), !aside.isEmpty());
        if (!aside.isEmpty()) {
            QVERIFY(torn.open(QIODevice::ReadOnly));
            QCOMPARE(torn.readAll(), aside + "\r\n");
        }
    }

    // Mended: a whole last record without its line end (the file edited by hand) was taken as
    // torn and moved aside with its FAIL. It is a record; the next record completes its line.
    void wholeLastRecordWithoutLineEndIsARecord_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("completion");
        const QByteArray whole = Header() + Row({});
        const QByteArray failed = Row({"2026-12-15T11:00:00Z", "ST1", "op7", "SN2", "1", "FAIL"});
        QTest::newRow("without CRLF") << whole + failed.chopped(2) << QByteArray("\r\n");
        // The carriage return is still there, so a single line feed completes the line; writing
        // both again would leave a stray carriage return in front of the line end.
        QTest::newRow("without LF") << whole + failed.chopped(1) << QByteArray("\n");
        QTest::newRow("a header without its line end") << Header().chopped(2) << QByteArray("\r\n");
    }
    void wholeLastRecordWithoutLineEndIsARecord() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, completion);
        const ResultsContents contents = ReadResultsText(before.toStdString());
        QVERIFY(!contents.torn);
        // The header's line end makes up for the one the last record lacks, so the count of line
        // feeds is the count of records: three lines with two line feeds hold 2 records, a header
        // alone without its end has 0.
        const int records = before.count('\n');
        QCOMPARE(int(contents.records.size()), records);
        if (records > 1) {
            QCOMPARE(contents.records.back().verdict, CheckVerdict::Fail);
            QCOMPARE(contents.records.back().serial, std::string("SN2"));
        }

        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        {
            // Closed at the end of the block, so that the bytes are on disk before the shared file
            // reads them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        const QByteArray record = Row({"2026-12-15T12:00:00Z"});
        SharedResultsFile shared(path.toStdString());
        // The record is not passed in but made by a function that Append calls with what it has
        // just read, so a caller can number its record from the newest contents. Here it returns a
        // fixed one.
        const std::size_t moved = shared.Append(
            Header().toStdString(), [&](const ResultsContents&) { return record.toStdString(); });
        QCOMPARE(moved, std::size_t(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes before are unchanged; the missing part of the line end comes first and the new
        // record after it, on a line of its own.
        QCOMPARE(file.readAll(), before + completion + record);
        QVERIFY(!QFile::exists(QString::fromStdString(TornLinesPath(path.toStdString()))));
        QCOMPARE(int(ReadResultsFile(path.toStdString()).contents.records.size()), records + 1);
    }

    // Mended: a spreadsheet's UTF-8 byte-order mark made the file "not a results file"
    // (its header "begins 'time'"). It is taken and kept; a file of the mark alone gets the header
    // after it.
    void byteOrderMarkIsTakenAndKept_data() {
        QTest::addColumn<QByteArray>("before");
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("with records") << bom + Header() + Row({});
        QTest::newRow("the mark alone") << bom;
    }
    void byteOrderMarkIsTakenAndKept() {
        QFETCH(QByteArray, before);
        const ResultsContents contents = ReadResultsText(before.toStdString());
        QVERIFY(!contents.torn);
        // Takes the header's line off the count of line feeds: 2 - 1 = 1 with a record. The mark
        // alone is 3 bytes and has no line to take off.
        QCOMPARE(int(contents.records.size()), before.count('\n') - (before.size() > 3 ? 1 : 0));
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        const QByteArray record = Row({"2026-12-15T12:00:00Z"});
        SharedResultsFile shared(path.toStdString());
        QCOMPARE(shared.Append(Header().toStdString(),
                               [&](const ResultsContents&) { return record.toStdString(); }),
                 std::size_t(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The mark stays at the very start in both cases. Where it stands alone, the header is
        // written behind it and not in front, where the mark would end up inside the text.
        QCOMPARE(file.readAll(), (before.size() > 3 ? before : before + Header()) + record);
    }

    // A file of years is read a piece at a time (a few megabytes), each piece cut after a line
    // end: the records handed over are the whole file's, in order, with their lines, whatever
    // line a piece's end falls in; a torn last line is told as the whole read tells it; a look
    // after more was appended reads only that; a damaged line in a later piece is the problem.
    void lookInPiecesReadsAsTheWholeFile_data() {
        QTest::addColumn<QByteArray>("tail"); // after 40,000 records (about 11 MB)
        QTest::addColumn<bool>("damaged");
        QTest::newRow("whole") << QByteArray() << false;
        QTest::newRow("torn last line") << QByteArray("2026-12-15T10:3") << false;
        QTest::newRow("damaged last record") << QByteArray("x\r\n") << true;
    }
    void lookInPiecesReadsAsTheWholeFile() {
        QFETCH(QByteArray, tail);
        QFETCH(bool, damaged);
        QByteArray text = "\xEF\xBB\xBF" + Header();
        for (int i = 0; i < 40000; ++i) {
            // The serial carries the record's number, so a record lost, doubled or out of order
            // where two pieces meet shows in the comparison below. The attempts run from 1 to 9,
            // since 0 would be refused.
            text += Row({"2026-12-15T10:30:05Z", "ST1", "op7", "SN" + std::to_string(i),
                         std::to_string(i % 9 + 1)});
        }
        text += tail;
        QTemporaryDir dir;
        const std::string path = dir.filePath("line.csv").toStdString();
        {
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // Two objects for one path, because each remembers how far it has read: a second look
        // through the same one would find nothing new to compare.
        SharedResultsFile whole(path);
        const ResultsFileState all = whole.Look();
        SharedResultsFile pieces(path);
        std::vector<ResultRecord> handed;
        // With a function given, the records go to it one at a time and are moved out, so the
        // whole file need not be held in memory; the state returned still tells the problem, the
        // reads and the torn line.
        const ResultsFileState read =
            pieces.Look([&handed](ResultRecord&& record) { handed.push_back(std::move(record)); });
        QCOMPARE(read.problem, all.problem);
        QCOMPARE(!read.problem.empty(), damaged);
        if (damaged) {
            QCOMPARE(read.problemLine, std::size_t(40002));
            return;
        }
        QCOMPARE(handed.size(), all.contents.records.size());
        QCOMPARE(handed.size(), std::size_t(40000));
        for (std::size_t i = 0; i < handed.size(); ++i) {
            QCOMPARE(handed[i].line, all.contents.records[i].line);
            QCOMPARE(handed[i].serial, all.contents.records[i].serial);
        }
        QCOMPARE(read.contents.reads, 1);
        QCOMPARE(bool(read.contents.torn), !tail.isEmpty());
        if (read.contents.torn) {
            // The offset has to be that in the file and not in the last piece, as the file would
            // be cut there.
            QCOMPARE(read.contents.torn->offset, all.contents.torn->offset);
            QCOMPARE(read.contents.torn->line, std::size_t(40002));
        }
        // Appended since: only that is read by the next look.
        {
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::Append));
            file.write((tail.isEmpty() ? QByteArray() : QByteArray("0\r\n")) +
                       Row({"2026-12-15T11:00:00Z", "ST1", "op7", "SN-last"}));
        }
        if (tail.isEmpty()) {
            std::vector<ResultRecord> later;
            QVERIFY(pieces.Look([&later](ResultRecord&& r) { later.push_back(std::move(r)); })
                        .problem.empty());
            QCOMPARE(later.size(), std::size_t(1));
            QCOMPARE(later.front().serial, std::string("SN-last"));
            // The line number goes on from the earlier look and does not start again with the
            // appended bytes.
            QCOMPARE(later.front().line, std::size_t(40002));
        }
    }

    // What another program appends is read at the next look, and only that; a file moved away
    // or replaced since is said, never taken as a new file with the old counts.
    void lookReadsWhatWasAppendedSince() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("line.csv").toStdString();
        SharedResultsFile station(path);
        // Looking before the file exists is allowed; the station starts with nothing read and
        // later takes up the file that another program made.
        const ResultsFileState first = station.Look();
        QVERIFY(first.problem.empty());
        QVERIFY(first.contents.records.empty());
        const auto append = [&](const QByteArray& row) {
            SharedResultsFile other(path); // another program, a look of its own
            other.Append(Header().toStdString(),
                         [&](const ResultsContents&) { return row.toStdString(); });
        };
        append(Row({"2026-12-15T10:00:00Z", "ST2", "op", "SN1", "1", "FAIL"}));
        append(Row({"2026-12-15T10:01:00Z", "ST2", "op", "SN1", "2", "FAIL"}));
        ResultsFileState next = station.Look();
        QVERIFY2(next.problem.empty(), next.problem.c_str());
        QCOMPARE(int(next.contents.records.size()), 2);
        QCOMPARE(int(next.contents.records[1].line), 3);
        // The look before took in both records, so with nothing appended since there is nothing to
        // hand out; handing them out again would count each failure twice.
        QCOMPARE(int(station.Look().contents.records.size()), 0);
        // The station's own record: the look under the lock hands it the two others had added.
        append(Row({"2026-12-15T10:02:00Z", "ST2", "op", "SN2"}));
        std::size_t handed = 0;
        // Append first reads what came in since the last look, here the one record of SN2, and
        // passes it to the function before the station's own record is made. A caller must count
        // these records here, as no later look brings them.
        station.Append(Header().toStdString(), [&](const ResultsContents& added) {
            handed = added.records.size();
            return Row({"2026-12-15T10:03:00Z", "ST1", "op", "SN3"}).toStdString();
        });
        QCOMPARE(handed, std::size_t(1));
        // The station's own record is taken as read as well, so a caller counts it itself when it
        // writes it.
        QCOMPARE(int(station.Look().contents.records.size()), 0);
    }
    void movedOrReplacedFileIsSaid_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("moved away") << "moved";
        QTest::newRow("replaced by a copy") << "replaced";
        QTest::newRow("cut shorter") << "shorter";
    }
    void movedOrReplacedFileIsSaid() {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        const QByteArray text = Header() + Row({}) + Row({"2026-12-15T11:00:00Z"});
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        SharedResultsFile station(path.toStdString());
        // This look makes the station remember which file it reads; the change below is judged
        // against that.
        QCOMPARE(int(station.Look().contents.records.size()), 2);
        if (change == "moved") {
            QVERIFY(QFile::rename(path, dir.filePath("yesterday.csv")));
        } else {
            const QString copy = dir.filePath("copy.csv");
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(change == "shorter" ? Header() : text);
            file.close();
            if (change == "shorter") {
                QFile original(path);
                // ReadWrite leaves the content alone, while WriteOnly would empty the file on
                // opening. The file stays the same one but ends before the place the station has
                // read to.
                QVERIFY(original.open(QIODevice::ReadWrite));
                QVERIFY(original.resize(Header().size()));
            } else {
                // QFile::rename does not overwrite an existing file, so the C function is used.
                // The copy has the same bytes as the original, so comparing contents would not
                // tell them apart; it has to be noticed that it is another file.
                QVERIFY(std::rename(copy.toLocal8Bit().constData(),
                                    path.toLocal8Bit().constData()) == 0);
            }
        }
        CheckPlan plan;
        plan.timing.reads = 1;
        QVERIFY(station.Check(plan).replaced); // the check before a module says it too
        const ResultsFileState look = station.Look();
        QVERIFY(look.replaced);
        QVERIFY2(look.problem.find("moved away, deleted or replaced") != std::string::npos,
                 look.problem.c_str());
        // Append refuses too and does not rely on a look having been made before it: a record
        // added here would carry an attempt number counted from the other file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 station.Append(Header().toStdString(), [](const ResultsContents&) {
                                     return std::string("x\r\n");
                                 }));
        QCOMPARE(QFile::exists(path), change != "moved"); // no new file with the old counts
    }

    // The check before each module reads on from the last look: what was appended is judged,
    // and left for the next look to count.
    void checkJudgesWhatWasAppendedAndLeavesIt_data() {
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<bool>("takes");
        QTest::newRow("a record") << Row({"2026-12-15T11:00:00Z"}) << true;
        QTest::newRow("a line in GBK") << Row({"2026-12-15T11:00:00Z", "ST1", "\xb2\xe2"}) << false;
        QTest::newRow("no record") << QByteArray("x,y\r\n") << false;
    }
    void checkJudgesWhatWasAppendedAndLeavesIt() {
        QFETCH(QByteArray, appended);
        QFETCH(bool, takes);
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Header() + Row({}));
        // Puts the header and the first record on disk while the file stays open, so the station's
        // look has them and the bytes written below come after its place.
        file.flush();
        SharedResultsFile station(path.toStdString());
        QCOMPARE(int(station.Look().contents.records.size()), 1);
        file.write(appended);
        file.close();
        CheckPlan plan;
        plan.timing.reads = 1;
        const ResultsFileState checked = station.Check(plan);
        QVERIFY2(checked.problem.empty() == takes, checked.problem.c_str());
        // A second check gives the same answer, which shows that the first did not move the place
        // read up to.
        QCOMPARE(station.Check(plan).problem, checked.problem);
        const ResultsFileState next = station.Look();
        QCOMPARE(next.problem, checked.problem);
        // The appended record is still there for the look to hand out, though two checks have read
        // it. If the check used it up, it would be missing from the counts of attempts and
        // failures.
        QCOMPARE(int(next.contents.records.size()), takes ? 1 : 0);
        CheckPlan twoReads;
        twoReads.timing.reads = 2;
        QCOMPARE(station.Check(twoReads).problem.empty(), false); // another plan's columns
    }

    // A last line longer than any record is no record cut short: the file is not ours to cut.
    void aFileThatDoesNotEndInARecordIsLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line.csv");
        // Ten bytes more than the longest line and no line end. Treating it as torn would move a
        // piece of somebody else's file aside, so the length sets the limit.
        const QByteArray text = Header() + QByteArray(int(kLongestLine) + 10, 'x');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 AppendRecord(path.toStdString(), "h\r\n", "r\r\n"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The append throws before it changes a byte; neither the cut nor the record has taken
        // place.
        QCOMPARE(file.readAll(), text);
        const std::string problem = ReadResultsFile(path.toStdString()).problem;
        QVERIFY2(problem.find("does not end in a record") != std::string::npos, problem.c_str());
    }

    void aFolderIsNoResultsFile() {
        QTemporaryDir dir;
        QVERIFY(!ReadResultsFile(dir.path().toStdString()).problem.empty());
    }

    // Each serial's tests in the file number its next attempt; failures count towards the
    // retest policy; a line error or a refusal tested nothing.
    void attemptsAndRetestPolicy_data() {
        QTest::addColumn<QStringList>("verdicts"); // of serial A, in order
        QTest::addColumn<int>("maxAttempts");      // 0: no limit
        QTest::addColumn<int>("nextAttempt");
        QTest::addColumn<bool>("refused");
        QTest::newRow("first test") << QStringList{} << 3 << 1 << false;
        QTest::newRow("after a pass") << QStringList{"PASS"} << 3 << 2 << false;
        QTest::newRow("two failures of three") << QStringList{"FAIL", "FAIL"} << 3 << 3 << false;
        // Four tests, the stopped one among them, make the next attempt 5, and the three failures
        // reach the limit of 3.
        QTest::newRow("three failures of three")
            << QStringList{"FAIL", "STOPPED", "FAIL", "FAIL"} << 3 << 5 << true;
        QTest::newRow("no limit") << QStringList{"FAIL", "FAIL", "FAIL", "FAIL"} << 0 << 5 << false;
        // Of the four verdicts one is a test: the next attempt is 2, and one failure is below the
        // limit of 2.
        QTest::newRow("line errors and refusals are no tests")
            << QStringList{"LINE ERROR", "FAIL", "REFUSED", "LINE ERROR"} << 2 << 2 << false;
        // The limit counts failures already on file, so with 1 allowed the first failure refuses
        // the next test.
        QTest::newRow("one allowed") << QStringList{"FAIL"} << 1 << 2 << true;
    }
    void attemptsAndRetestPolicy() {
        QFETCH(QStringList, verdicts);
        QFETCH(int, maxAttempts);
        QFETCH(int, nextAttempt);
        QFETCH(bool, refused);
        RetestHistory history;
        // Were the serials counted together, the case of two failures of three would reach 3 and
        // be refused, and the first test of A would be attempt 2.
        history.Add("B", CheckVerdict::Fail); // another serial counts apart
        for (const QString& verdict : verdicts) {
            history.Add("A", *VerdictFromText(verdict.toStdString()));
        }
        StationSection policy;
        // For 0 the policy is left as constructed, which stands for no limit; the 0 itself is not
        // passed on as one.
        if (maxAttempts > 0) {
            policy.maxAttempts = maxAttempts;
        }
        QCOMPARE(history.NextAttempt("A"), nextAttempt);
        const auto refusal = RetestRefusal(history, "A", policy);
        QCOMPARE(refusal.has_value(), refused);
        if (refused) {
            QCOMPARE(refusal->limit, maxAttempts);
            // A refusal is made into an outcome like that of a check, with a verdict, an exit code
            // and a line for the operator, but with no requests, since the module was not asked
            // anything.
            const CheckOutcome outcome = RefusedOutcome(*refusal, system_clock::now());
            QCOMPARE(outcome.verdict, CheckVerdict::Refused);
            QCOMPARE(ExitCode(outcome.verdict), 1);
            QVERIFY(outcome.VerdictLine().find("send to repair") != std::string::npos);
            QCOMPARE(outcome.requests, 0);
        }
    }

    void sha256IsThatOfTheBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb924"
                                             "27ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223"
                                           "b00361a396177a9cb410ff61f20015ad");
        // The length keeps the zero byte and the "b" behind it; a hash that took the text as a C
        // string would give that of "a". The expected value comes from Qt's own implementation.
        QTest::newRow("with a zero byte")
            << QByteArray("a\0b", 3)
            << QCryptographicHash::hash(QByteArray("a\0b", 3), QCryptographicHash::Sha256).toHex();
    }
    void sha256IsThatOfTheBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, digest);
        QCOMPARE(QByteArray::fromStdString(Sha256Hex(bytes.toStdString())), digest);
    }

    void planCarriesTheHashOfItsText() {
        const std::string text = "[analog]\nAIN0 = [0, 20]\n";
        QCOMPARE(ParsePlanText(text, "p.toml").sha256, Sha256Hex(text));
        // A comment changes nothing in the plan but does change the hash: it is taken over the
        // text as it stands, not over the values parsed from it, so a record tells exactly which
        // text was used.
        QVERIFY(ParsePlanText(text + "# a comment\n", "p.toml").sha256 != Sha256Hex(text));
    }
};

// Takes the place of a main of its own, so that the caller can run this class along with others;
// the result is that of qExec, 0 when no test failed.
int RunResultsFileTests(int argc, char** argv) {
    ResultsFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resultsfile.moc"
