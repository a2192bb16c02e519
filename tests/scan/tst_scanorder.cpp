// The order a scan tries its candidates in, the command line's lists, and what a candidate
// may cost.
#include "testmain.h"

#include "scan/scancandidates.h"
#include "scan/scantiming.h"

#include <QTest>

#include <set>
#include <stdexcept>
#include <tuple>

using rtu::scan::Candidate;
using rtu::scan::ScanSets;

// Qt Test runs the private slots as tests and pairs lists_data with lists by name, so the two must
// be renamed together. Because Q_OBJECT stands in a source file, the .moc include at the end is
// needed.
class TestScanOrder : public QObject {
    Q_OBJECT

private slots:
    void likelyFirst();
    void everyCandidateOnceWithinTheSets();
    void presentOutsideTheSetsIsNotTried();
    void lists_data();
    void lists();
    void budgetIsWireTimeSilenceAndAllowance();
};

void TestScanOrder::likelyFirst() {
    const ScanSets sets = rtu::scan::AllSettings();
    const auto order = rtu::scan::OrderCandidates(sets, Candidate{38400, "8E1", 17});
    QVERIFY(order.size() > 20);
    QCOMPARE(order[0], (Candidate{38400, "8E1", 17})); // the window's present setting
    QCOMPARE(order[1], (Candidate{9600, "8N1", 1}));   // the factory setting
    // Then address 1 in the factory format at every other rate, before any other address.
    for (std::size_t k = 2; k < 2 + rtu::scan::AllRates().size() - 1; ++k) {
        // The factory setting at order[1] has already used 9600, so one rate fewer than AllRates()
        // is left for this stretch.
        QCOMPARE(order[k].address, 1);
        QCOMPARE(order[k].format, std::string("8N1"));
    }
    // Then every address at 9600 in 8N1 before any other setting.
    const std::size_t sweep = 2 + rtu::scan::AllRates().size() - 1;
    // Address 1 at 9600 8N1 came second, so the sweep starts at 2: addresses 2 to 247 fill 246
    // places, offsets 0 to 245, and offset 246 opens the next format.
    QCOMPARE(order[sweep], (Candidate{9600, "8N1", 2}));
    QCOMPARE(order[sweep + 245], (Candidate{9600, "8N1", 247}));
    QCOMPARE(order[sweep + 246], (Candidate{9600, "8E1", 1}));
}

void TestScanOrder::everyCandidateOnceWithinTheSets() {
    // The rates are out of order on purpose, and the range 5 to 9 leaves out the factory address.
    ScanSets sets{{19200, 300, 9600}, {"7E1", "8N1"}, 5, 9};
    const auto order = rtu::scan::OrderCandidates(sets, Candidate{9600, "7E1", 6});
    std::set<std::tuple<int, std::string, int>> seen;
    for (const Candidate& c : order) {
        QVERIFY(c.address >= 5 && c.address <= 9);
        // emplace reports false for a setting already seen, so a repeated candidate fails here at
        // once; the count below then shows that none of the 30 is missing.
        QVERIFY(seen.emplace(c.baud, c.format, c.address).second);
    }
    QCOMPARE(seen.size(), std::size_t(3 * 2 * 5));
    QCOMPARE(order.front(), (Candidate{9600, "7E1", 6}));
    QCOMPARE(order[1], (Candidate{9600, "8N1", 5})); // no address 1 in the range
}

// The present setting here is also the factory one, and 9600 is not among the rates, so neither
// may be put in front: only 19200 at addresses 1, 2 and 3 remains.
void TestScanOrder::presentOutsideTheSetsIsNotTried() {
    const ScanSets sets{{19200}, {"8N1"}, 1, 3};
    const auto order = rtu::scan::OrderCandidates(sets, Candidate{9600, "8N1", 1});
    QCOMPARE(order.size(), std::size_t(3));
    QCOMPARE(order.front(), (Candidate{19200, "8N1", 1}));
}

void TestScanOrder::lists_data() {
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("formats");
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // In the rows that are not valid just one of the three lists is wrong, and their 0 and 0 are
    // placeholders that lists() never fetches.
    QTest::newRow("issue's example") << "9600,19200"
                                     << "8N1,8E1"
                                     << "1-247" << true << 1 << 247;
    QTest::newRow("one address") << "115200"
                                 << "7O2"
                                 << "247" << true << 247 << 247;
    QTest::newRow("rate not offered") << "12345"
                                      << "8N1"
                                      << "1" << false << 0 << 0;
    // The trailing comma leaves an empty item, which must be refused and not skipped.
    QTest::newRow("empty rate") << "9600,"
                                << "8N1"
                                << "1" << false << 0 << 0;
    QTest::newRow("format not offered") << "9600"
                                        << "9N1"
                                        << "1" << false << 0 << 0;
    QTest::newRow("address 0") << "9600"
                               << "8N1"
                               << "0-5" << false << 0 << 0;
    QTest::newRow("address 248") << "9600"
                                 << "8N1"
                                 << "1-248" << false << 0 << 0;
    // A range whose start is above its end is refused, not swapped round.
    QTest::newRow("backwards") << "9600"
                               << "8N1"
                               << "9-5" << false << 0 << 0;
}

void TestScanOrder::lists() {
    QFETCH(QString, rates);
    QFETCH(QString, formats);
    QFETCH(QString, addresses);
    QFETCH(bool, valid);
    ScanSets sets;
    try {
        sets.rates = rtu::scan::ParseRates(rates.toStdString());
        sets.formats = rtu::scan::ParseFormats(formats.toStdString());
        rtu::scan::ParseAddressRange(addresses.toStdString(), sets);
    } catch (const std::invalid_argument&) {
        // A parser that throws on a valid row fails here; one that accepts a bad row falls through
        // to the check after the catch.
        QVERIFY(!valid);
        return;
    }
    QVERIFY(valid);
    QFETCH(int, first);
    QFETCH(int, last);
    QCOMPARE(sets.firstAddress, first);
    QCOMPARE(sets.lastAddress, last);
}

void TestScanOrder::budgetIsWireTimeSilenceAndAllowance() {
    using std::chrono::microseconds;
    const auto allowance = microseconds(50000);
    // 8 bytes of 10 bits at 9600: 8334 us; 3.5 characters: 3646 us.
    QCOMPARE(rtu::scan::CandidateBudget({9600, "8N1", 1}, allowance), microseconds(61980));
    // 11-bit characters at 19200: 4584 us and 2006 us.
    QCOMPARE(rtu::scan::CandidateBudget({19200, "8E1", 1}, allowance), microseconds(56590));
    // Above 19200 the silence is at least 1.75 ms: 695 + 1750 at 115200.
    QCOMPARE(rtu::scan::CandidateBudget({115200, "8N1", 1}, allowance), microseconds(52445));
    const std::vector<Candidate> order{{9600, "8N1", 1}, {115200, "8N1", 2}};
    const auto left = rtu::scan::TimesLeft(order, allowance);
    // There is one entry more than there are candidates: the first holds the time for the whole
    // order, 114425 us here, and the last is zero, for when nothing is left.
    QCOMPARE(left.size(), std::size_t(3));
    QCOMPARE(left[0], microseconds(61980 + 52445));
    QCOMPARE(left[2], microseconds(0));
}

// The test class is visible only in this source file, so main reaches it through this function.
int RunScanOrderTests(int argc, char** argv) {
    return RunTestClass<TestScanOrder>(argc, argv);
}

#include "tst_scanorder.moc"
