// What decides which records of a results file are sent, without a server: the file read a
// piece at a time from a place, what was appended since, a rewrite noticed; and the ledger of
// what a server confirmed (another server, a reconnect, the recent window, a record set aside).
#include "check/recordid.h"
#include "check/recordlayout.h"
#include "check/resultstail.h"
#include "check/resultsupgrade.h"
#include "database/sendledger.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>

using rtu::check::ResultsPlace;
using rtu::check::ResultsTail;
using rtu::database::SendLedger;
using rtu::database::ServerIdentity;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Fields(const std::string& serial, const std::string& id) {
    std::vector<std::string> fields{"2026-12-15T10:30:05Z",
                                    "ST1",
                                    "",
                                    "op7",
                                    serial,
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
                                    id};
    fields.resize(rtu::check::RecordColumns(1).size(), "0");
    return fields;
}

std::string Rows(int count, const std::string& prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += rtu::check::CsvLine(Fields(prefix + std::to_string(i), rtu::check::NewRecordId()));
    }
    return text;
}

std::string Header() {
    return rtu::check::CsvLine(rtu::check::RecordColumns(1));
}

void Write(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every record from `from` to the end, in pieces of `bytes`, with the place after them.
std::vector<std::vector<std::string>> ReadAll(ResultsTail& tail, ResultsPlace& from,
                                              std::size_t bytes) {
    std::vector<std::vector<std::string>> rows;
    while (true) {
        const auto chunk = tail.Read(from, bytes);
        rows.insert(rows.end(), chunk.rows.begin(), chunk.rows.end());
        const bool moved = chunk.to.position.offset != from.position.offset;
        from = chunk.to;
        if (chunk.atEnd || !moved) {
            return rows;
        }
    }
}

const ServerIdentity kPrimary{"7001", "00000001", "2027-01-03 10:00:00+00"};
const ServerIdentity kPromoted{"7001", "00000002", "2027-01-03 09:00:00+00"};
const ServerIdentity kRestarted{"7001", "00000001", "2027-01-03 11:00:00+00"};

ResultsPlace At(std::uint64_t records) {
    ResultsPlace place;
    place.records = records;
    place.position.offset = records * 100 + 50; // as pieces of a file would have them
    place.position.width = 1;
    return place;
}

} // namespace

class SendRuleTest : public QObject {
    Q_OBJECT

private slots:
    // Read in pieces of any size, the file gives the records ResultsRows gives, each once; then
    // only what was appended; a torn last line waits until it is whole, a last line without its
    // line end is taken and not again once completed.
    void piecesAndWhatWasAppended_data() {
        QTest::addColumn<int>("bytes");
        QTest::newRow("a byte at a time: a line each") << 1;
        QTest::newRow("a few lines") << 2000;
        QTest::newRow("the whole file") << 1000000;
    }
    void piecesAndWhatWasAppended() {
        QFETCH(int, bytes);
        QTemporaryDir dir;
        const std::string path = dir.filePath("line.csv").toStdString();
        Write(path, "\xEF\xBB\xBF" + Header() + Rows(37, "A"));
        ResultsTail tail(path);
        ResultsPlace place;
        const auto first = ReadAll(tail, place, static_cast<std::size_t>(bytes));
        QCOMPARE(first, rtu::check::ResultsRows(Text(path)));
        QCOMPARE(place.records, std::uint64_t(37));
        QCOMPARE(tail.RecordCount(), std::uint64_t(37));

        const std::string more = Rows(3, "B");
        Write(path, more.substr(0, 40), true); // torn: another program's write under way
        QVERIFY(tail.Unchanged());
        QVERIFY(tail.Read(place, static_cast<std::size_t>(bytes)).rows.empty());
        Write(path, more.substr(40), true);
        const auto appended = ReadAll(tail, place, static_cast<std::size_t>(bytes));
        QCOMPARE(appended.size(), std::size_t(3));
        QCOMPARE(appended[2], rtu::check::ResultsRows(Text(path)).back());

        // A whole last record without its line end, completed by the next writer.
        std::string last = Rows(1, "C");
        last.resize(last.size() - 2);
        Write(path, last, true);
        QCOMPARE(ReadAll(tail, place, static_cast<std::size_t>(bytes)).size(), std::size_t(1));
        Write(path, "\r\n" + Rows(1, "D"), true);
        const auto after = ReadAll(tail, place, static_cast<std::size_t>(bytes));
        QCOMPARE(after.size(), std::size_t(1));
        QCOMPARE(after[0].at(4), std::string("D0"));
        QCOMPARE(place.records, std::uint64_t(42));
        QCOMPARE(tail.RecordCount(), std::uint64_t(42));
        QVERIFY(tail.Unchanged());
    }

    // A file rewritten, put back from a copy or cut is noticed: what was read of it is void.
    void aRewrittenFileIsNoticed_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("another file of the same header, longer") << 0;
        QTest::newRow("cut short") << 1;
        QTest::newRow("another header") << 2;
    }
    void aRewrittenFileIsNoticed() {
        QFETCH(int, how);
        QTemporaryDir dir;
        const std::string path = dir.filePath("line.csv").toStdString();
        Write(path, Header() + Rows(5, "A"));
        ResultsTail tail(path);
        ResultsPlace place;
        ReadAll(tail, place, 100000);
        QVERIFY(tail.Unchanged());
        if (how == 0) {
            Write(path, Header() + Rows(6, "B"));
        } else if (how == 1) {
            Write(path, Header() + Rows(1, "A"));
        } else {
            Write(path, rtu::check::CsvLine(rtu::check::RecordColumns(2)));
        }
        QVERIFY(!tail.Unchanged());
        tail.Forget();
        ResultsPlace again;
        QVERIFY(!ReadAll(tail, again, 100000).empty() || how == 2);
    }

    // A file of the previous layout is read whole, its records' ids derived as ResultsRows
    // derives them (the same line twice is two records).
    void aFileOfThePreviousLayoutIsReadWhole() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("old.csv").toStdString();
        auto old = [](std::vector<std::string> fields) {
            fields.erase(fields.begin() +
                         static_cast<std::ptrdiff_t>(rtu::check::RecordColumn::RecordId));
            fields.erase(fields.begin() +
                         static_cast<std::ptrdiff_t>(rtu::check::RecordColumn::Marginal));
            return rtu::check::CsvLine(fields);
        };
        const std::string row = old(Fields("OLD", rtu::check::NewRecordId()));
        Write(path, rtu::check::CsvLine(rtu::check::PreviousRecordColumns(1)) + row + row);
        ResultsTail tail(path);
        ResultsPlace place;
        const auto rows = ReadAll(tail, place, 10);
        QCOMPARE(rows, rtu::check::ResultsRows(Text(path)));
        QCOMPARE(rows.size(), std::size_t(2));
        QVERIFY(rows[0].back() != rows[1].back() || rows[0] != rows[1]);
    }

    // Where a pass asks from after each event: confirmations hold for the server that gave
    // them, since it came up; the same server again is asked the recent window again.
    void whereTheNextPassAsksFrom_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("expected");
        // c:N confirms up to record N (a piece each), w:M waits M minutes, p/r/s/x reach the
        // promoted standby, the restarted primary, the same primary, an unknown server;
        // t ticks, f the file rewritten.
        QTest::newRow("the first server: from the start") << "" << 0;
        QTest::newRow("confirmed: from after them") << "c:10 c:20" << 20;
        QTest::newRow("promoted standby: every record again") << "c:10 c:20 w:30 p" << 0;
        QTest::newRow("restarted server: every record again") << "c:10 c:20 w:30 r" << 0;
        QTest::newRow("a server that cannot say who it is") << "x c:10 c:20 x" << 0;
        QTest::newRow("same server, pieces within the window") << "c:10 w:20 c:20 w:1 s" << 10;
        QTest::newRow("same server, everything old") << "c:10 c:20 w:30 s" << 20;
        QTest::newRow("tick before it is time") << "c:10 c:20 w:1 t" << 20;
        QTest::newRow("tick when it is time") << "c:10 c:20 w:5 t" << 0;
        QTest::newRow("asked again keeps its time") << "c:10 c:20 w:5 t c:10 c:20 w:6 s" << 20;
        QTest::newRow("the window's new records") << "c:10 w:5 t c:10 c:25 w:6 s" << 10;
        QTest::newRow("file rewritten") << "c:10 c:20 f" << 0;
    }
    void whereTheNextPassAsksFrom() {
        QFETCH(QString, events);
        QFETCH(int, expected);
        SendLedger ledger(10min, 3min);
        SendLedger::Clock::time_point now{};
        ledger.Reached(kPrimary, now);
        for (const QString& event : events.split(' ', Qt::SkipEmptyParts)) {
            if (event.startsWith("c:")) {
                ledger.Confirmed(ledger.AskFrom(), At(event.mid(2).toULongLong()), now);
            } else if (event.startsWith("w:")) {
                now += std::chrono::minutes(event.mid(2).toInt());
            } else if (event == "p") {
                ledger.Reached(kPromoted, now);
            } else if (event == "r") {
                ledger.Reached(kRestarted, now);
            } else if (event == "s") {
                ledger.Reached(kPrimary, now);
            } else if (event == "x") {
                ledger.Reached({}, now);
            } else if (event == "t") {
                ledger.Tick(now);
            } else if (event == "f") {
                ledger.FileReplaced();
            }
        }
        QCOMPARE(ledger.AskFrom().records, std::uint64_t(expected));
    }

    // A piece confirmed is not taken from another place than the one asked from (a reset came
    // between the question and the answer).
    void aConfirmationOfAnotherPlaceIsIgnored() {
        SendLedger ledger;
        ledger.Reached(kPrimary, {});
        ledger.Confirmed(At(0), At(10), {});
        ledger.Reached(kPromoted, {});
        ledger.Confirmed(At(10), At(20), {});
        QCOMPARE(ledger.AskFrom().records, std::uint64_t(0));
        QCOMPARE(ledger.ConfirmedEver(), std::uint64_t(10));
    }

    void whatIsSent() {
        const std::vector<std::string> ids{"a", "b", "c", "d"};
        QCOMPARE(SendLedger::ToSend(ids, {}, {}), (std::vector<std::size_t>{0, 1, 2, 3}));
        QCOMPARE(SendLedger::ToSend(ids, {"b", "d"}, {}), (std::vector<std::size_t>{0, 2}));
        QCOMPARE(SendLedger::ToSend(ids, {"b"}, {"c"}), (std::vector<std::size_t>{0, 3}));
    }
};

QTEST_GUILESS_MAIN(SendRuleTest)

#include "tst_sendrule.moc"
