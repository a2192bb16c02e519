// The report's figures over records (and the table's columns): which records a window takes, the
// marginal share, failures by step, the first-pass yield by hour.
#include "check/textcolumns.h"
#include "stats/report.h"
#include "stats/reportdocs.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

using namespace rtu;
using namespace rtu::stats;
using namespace std::chrono;

namespace {

// On the full hour, so offsets of 0 to 59 minutes share the first bucket of the hourly yield and
// 60 minutes open the next.
const sys_seconds kMorning = sys_days{2026y / December / 15} + 8h;

// Builds one judged module `at` minutes after kMorning. AIN1 is the single channel that gets the
// caller's value, and the plan hash is the same in each record until a test overwrites it.
check::ResultRecord Record(minutes at, const std::string& serial, bool pass, float ain1,
                           std::string firstFailure = {}, std::string marginal = {},
                           std::string station = "L1") {
    check::ResultRecord record;
    record.time = kMorning + at;
    record.serial = serial;
    record.station = std::move(station);
    record.verdict = pass ? check::CheckVerdict::Pass : check::CheckVerdict::Fail;
    record.firstFailure = std::move(firstFailure);
    record.marginal = std::move(marginal);
    record.planSha256 = "abc";
    // NaN stands for "no reading". With zeros here the other channels would count as measured, and
    // the report without a plan would list them too, not AIN1 alone.
    record.analog.fill(std::numeric_limits<float>::quiet_NaN());
    record.analog[1] = ain1;
    return record;
}

// Limits for AIN1 alone, 0.2 V apart around 12.0 V. The other channels stay without limits, so a
// report built with this plan has a single entry in `channels`.
check::CheckPlan PlanWithAin1() {
    check::CheckPlan plan;
    plan.analog[1] = check::AnalogLimits{11.9, 12.1, "V", 10.0};
    return plan;
}

// AIN1 readings in time order, one module each.
std::vector<check::ResultRecord> Ain1Modules(const std::vector<double>& values) {
    // The size before the push serves as both minute and serial: the first value becomes M0 at 0
    // minutes, the second M1 at 1 minute. The order of `values` is thus the time order, which the
    // moving range depends on, and no serial repeats.
    std::vector<check::ResultRecord> records;
    for (const double value : values) {
        const auto at = minutes(static_cast<int>(records.size()));
        records.push_back(Record(at, "M" + std::to_string(records.size()), value <= 12.1,
                                 static_cast<float>(value), value <= 12.1 ? "" : "read 1 AIN1"));
    }
    return records;
}

} // namespace

// QTest stores a data row's cells as QVariant, so a type of our own needs this before addColumn
// and QFETCH can use it. It has to stand outside any namespace.
Q_DECLARE_METATYPE(rtu::stats::CapabilityMark)
Q_DECLARE_METATYPE(std::vector<double>)

class StatsReportTest : public QObject {
    Q_OBJECT

private slots:
    // 60 judged modules at minutes 0 to 59 against the default window of 50: the first ten drop
    // out, so the window runs from minute 10 to 59. The LineError record is the newest; if it took
    // a place, `last` would be minute 61 and `first` minute 11.
    void windowTakesTheLastJudgedModules() {
        std::vector<check::ResultRecord> records;
        for (int i = 0; i < 60; ++i) {
            records.push_back(Record(minutes(i), "SN" + std::to_string(i), true, 12.0f));
        }
        records.push_back(Record(61min, "SN60", true, 12.0f));
        records.back().verdict = check::CheckVerdict::LineError; // judges nothing
        const check::CheckPlan plan = PlanWithAin1();
        const StatsReport report = BuildReport(records, Selection{}, &plan);
        QCOMPARE(report.modules, std::size_t(50));
        QVERIFY(!report.wholePopulation);
        QCOMPARE(report.first, kMorning + 10min);
        QCOMPARE(report.last, kMorning + 59min);
        QCOMPARE(report.channels.size(), std::size_t(1)); // the plan judges AIN1 only
        QCOMPARE(report.channels[0].channel, 1);

        Selection every;
        // Zero lifts the limit on the number of modules. The line error still stays out, hence 60
        // and not 61, and the window is now the whole population.
        every.lastModules = 0;
        QCOMPARE(BuildReport(records, every, &plan).modules, std::size_t(60));
        QVERIFY(BuildReport(records, every, &plan).wholePopulation);

        Selection since;
        // The bound is inclusive: minutes 55, 56, 57, 58 and 59 make five modules.
        since.since = kMorning + 55min;
        since.lastModules = 0;
        QCOMPARE(BuildReport(records, since, &plan).modules, std::size_t(5));
    }

    // Filters left empty let each record through, and those that are set must hold together.
    // Station L2 leaves B and C, socket 2 on top of it leaves C, and plan "abc" alone leaves A and
    // C because B carries another hash.
    void filtersByStationSocketAndPlan() {
        std::vector<check::ResultRecord> records{Record(0min, "A", true, 12.0f, {}, {}, "L1"),
                                                 Record(1min, "B", true, 12.0f, {}, {}, "L2"),
                                                 Record(2min, "C", true, 12.0f, {}, {}, "L2")};
        records[2].socket = "2";
        records[1].planSha256 = "other";
        Selection station;
        station.station = "L2";
        QCOMPARE(BuildReport(records, station, nullptr).modules, std::size_t(2));
        station.socket = "2";
        QCOMPARE(BuildReport(records, station, nullptr).modules, std::size_t(1));
        Selection plan;
        plan.planSha256 = "abc";
        QCOMPARE(BuildReport(records, plan, nullptr).modules, std::size_t(2));
    }

    // Four modules, three of them with an AIN1 reading. The failed one never got that far, so it
    // counts in `modules` and `failed` but not in the channel's summary.
    void channelFiguresAndMarginalShare() {
        const std::vector<check::ResultRecord> records{
            Record(0min, "A", true, 12.00f), Record(1min, "B", true, 12.095f, {}, "AIN1"),
            Record(2min, "C", true, 12.02f, {}, "AIN0 AIN1"),
            Record(3min, "D", false, std::numeric_limits<float>::quiet_NaN(), "open port")};
        const check::CheckPlan plan = PlanWithAin1();
        const StatsReport report = BuildReport(records, Selection{}, &plan);
        QCOMPARE(report.modules, std::size_t(4));
        QCOMPARE(report.failed, std::size_t(1));
        const ChannelFigures& ain1 = report.channels.at(0);
        QCOMPARE(ain1.summary.count, std::size_t(3)); // the line fault's reading is no number
        // C's marginal text names two channels separated by a space, so AIN1 has to be found as
        // one name within the list, not by comparing the whole text.
        QCOMPARE(ain1.marginal, std::size_t(2));
        // The share is taken over the modules of the window, not over the readings: 2 of 4, where
        // 2 of the 3 readings would give 0.67.
        QCOMPARE(ain1.marginalShare, 0.5);
        // The reading went through a float, whose steps near 12 are just under 1e-6. Rounding
        // shifts it by at most half a step, so this tolerance holds where an exact comparison
        // would not.
        QVERIFY(std::fabs(ain1.summary.max - 12.095) < 1e-6);
        QVERIFY(std::isfinite(ain1.capability.cpk));
        // The mean is about 12.038, 0.062 below the upper limit. The moving ranges 0.095 and 0.075
        // give a sigma near 0.075, so Cpk comes to about 0.27.
        QVERIFY(ain1.capability.cpk < kCpkPoor); // 12.095 in a 0.2 V window
        // Without a plan: every channel with readings, no capability.
        const StatsReport open = BuildReport(records, Selection{}, nullptr);
        QCOMPARE(open.channels.size(), std::size_t(1));
        QVERIFY(std::isnan(open.channels[0].capability.cp));
    }

    // Five of the six modules failed, and shares are taken over those five: 3/5 = 0.6 after the
    // first step, then 4/5, then 5/5. D passed and has no entry.
    void paretoMostFirst() {
        const std::vector<check::ResultRecord> records{
            Record(0min, "A", false, 12.0f, "read 1 AIN1"),
            Record(1min, "B", false, 12.0f, "relay 2 on DO"),
            Record(2min, "C", false, 12.0f, "read 1 AIN1"),
            Record(3min, "D", true, 12.0f),
            Record(4min, "E", false, 12.0f, "read 1 AIN1"),
            Record(5min, "F", false, 12.0f, "open port")};
        const StatsReport report = BuildReport(records, Selection{}, nullptr);
        QCOMPARE(report.pareto.size(), std::size_t(3));
        QCOMPARE(report.pareto[0].step, std::string("read 1 AIN1"));
        QCOMPARE(report.pareto[0].count, std::size_t(3));
        QCOMPARE(report.pareto[0].cumulativeShare, 0.6);
        QCOMPARE(report.pareto[1].step, std::string("open port")); // equal counts by name
        QCOMPARE(report.pareto[2].step, std::string("relay 2 on DO"));
        QCOMPARE(report.pareto[2].cumulativeShare, 1.0);
    }

    // A serial counts once, in the hour of its first verdict; a retest that passes does not
    // make it a first pass.
    void firstPassYieldByHour() {
        // In the first hour A fails and B passes, so one of two passed first; A's passes at
        // minutes 20 and 70 change nothing. In the second hour C and the second record without a
        // serial pass. Records without a serial can't be matched to each other, so each counts as
        // a module of its own.
        const std::vector<check::ResultRecord> records{
            Record(10min, "A", false, 12.0f, "x"), Record(20min, "A", true, 12.0f),
            Record(30min, "B", true, 12.0f),       Record(70min, "A", true, 12.0f),
            Record(75min, "C", true, 12.0f),       Record(80min, "", false, 12.0f, "x"),
            Record(85min, "", true, 12.0f)};
        const StatsReport report = BuildReport(records, Selection{}, nullptr);
        QCOMPARE(report.yield.size(), std::size_t(2));
        QCOMPARE(report.yield[0].hour, kMorning);
        QCOMPARE(report.yield[0].tested, std::size_t(2));
        QCOMPARE(report.yield[0].passedFirst, std::size_t(1));
        QCOMPARE(report.yield[1].hour, kMorning + 1h);
        QCOMPARE(report.yield[1].tested, std::size_t(3)); // C and two without serial
        QCOMPARE(report.yield[1].passedFirst, std::size_t(2));
        // In a time zone eight hours ahead the hours are the local ones.
        const StatsReport shanghai = BuildReport(records, Selection{}, nullptr, 20, 8h);
        QCOMPARE(shanghai.yield[0].hour, kMorning + 8h);
    }

    // The mark of a channel: the worse of Cpk and Ppk; failures in the window make it amber at
    // least, red beyond what a Cpk of 1.0 lets through.
    void capabilityMarkIsTheWorseMadeWorseByFailures_data() {
        QTest::addColumn<double>("cpk");
        QTest::addColumn<double>("ppk");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("count");
        QTest::addColumn<CapabilityMark>("mark");
        QTest::addColumn<bool>("byFailures");
        const double nan = std::nan("");
        using M = CapabilityMark;
        QTest::newRow("both capable") << 2.0 << 1.8 << 0 << 50 << M::Capable << false;
        // The limit of the capable range belongs to it: exactly 1.33 is still Capable.
        QTest::newRow("on the edge of capable") << 1.33 << 1.33 << 0 << 50 << M::Capable << false;
        QTest::newRow("Cpk capable, Ppk watched") << 2.47 << 1.2 << 0 << 50 << M::Watch << false;
        QTest::newRow("Cpk watched, Ppk poor") << 1.2 << 0.4 << 0 << 50 << M::Poor << false;
        QTest::newRow("Ppk capable, Cpk poor") << 0.9 << 1.5 << 0 << 50 << M::Poor << false;
        QTest::newRow("no sigma yet") << nan << nan << 0 << 1 << M::Unknown << false;
        // An index that is NaN is left out rather than making the mark Unknown; the other one
        // decides alone.
        QTest::newRow("Ppk alone") << nan << 1.1 << 0 << 50 << M::Watch << false;
        // 6 of 31 is about 19 %, while a centred process with a Cpk of 1.0 leaves about 0.27 %
        // beyond its limits. The failures therefore turn a channel with two good indices red.
        QTest::newRow("capable, but 6 of 31 failed") << 6.24 << 2.47 << 6 << 31 << M::Poor << true;
        QTest::newRow("capable, one failure in a million")
            << 1.6 << 1.5 << 1 << 1000000 << M::Watch << true;
        // `byFailures` is true where the failures made the mark worse than the indices did. Here
        // Ppk 0.4 already gives Poor, so it stays false although three modules failed.
        QTest::newRow("poor already: the indices say why")
            << 0.5 << 0.4 << 3 << 50 << M::Poor << false;
        // Equal readings have no spread and so no indices, yet 5 of 5 beyond the limits must not
        // end as Unknown.
        QTest::newRow("no sigma, every reading beyond") << nan << nan << 5 << 5 << M::Poor << true;
    }
    void capabilityMarkIsTheWorseMadeWorseByFailures() {
        QFETCH(double, cpk);
        QFETCH(double, ppk);
        QFETCH(int, failures);
        QFETCH(int, count);
        QFETCH(CapabilityMark, mark);
        QFETCH(bool, byFailures);
        const CapabilityJudgement judgement = JudgeCapability(
            cpk, ppk, static_cast<std::size_t>(failures), static_cast<std::size_t>(count));
        QCOMPARE(judgement.mark, mark);
        QCOMPARE(judgement.byFailures, byFailures);
    }

    // Ppk with the window's standard deviation, whatever the window (the last 50 or all of
    // them), the readings beyond the limits counted by the check's rule.
    void channelFiguresCarryPpkAndFailures_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<int>("failures");
        QTest::addColumn<CapabilityMark>("mark");
        QTest::addColumn<bool>("byFailures");
        // 12.000 V rising 4 mV a module, 0.5 mV of scatter: the moving range sees 4 mV (Cpk
        // high), the standard deviation the drift (Ppk low); 5 of 31 beyond 12.1 V.
        std::vector<double> drift;
        for (int i = 0; i < 31; ++i) {
            // Module 25 reads 12.0995 V and still passes; modules 26 to 30 lie beyond 12.1 V,
            // which makes the five failures. Neighbours differ by 3 or 5 mV in turn, 4 mV on
            // average.
            drift.push_back(12.0 + 0.004 * i + (i % 2 == 0 ? 0.0005 : -0.0005));
        }
        // The mean is about 12.06 and the standard deviation about 0.036, so Ppk is near 0.37.
        // That is Poor by itself, hence `byFailures` false.
        QTest::newRow("a drift the moving range cannot see")
            << drift << 5 << CapabilityMark::Poor << false;
        // Steady 12.0 +- 5 mV and one module at 12.2 V: Cpk 2.6, Ppk 1.1, one failure in 50.
        std::vector<double> outlier;
        for (int i = 0; i < 49; ++i) {
            outlier.push_back(12.0 + (i % 2 == 0 ? 0.005 : -0.005));
        }
        outlier.push_back(12.2);
        // Ppk 1.1 alone would give Watch; one failure in 50, 2 %, takes the mark down to Poor,
        // hence `byFailures` true.
        QTest::newRow("one module beyond the limit")
            << outlier << 1 << CapabilityMark::Poor << true;
        // A reading on the limit as written passes (12.1 sent as the float nearest to it).
        std::vector<double> onLimit(outlier.begin(), outlier.end() - 1);
        // The float nearest to 12.1 is about 12.1000004 as a double, just above the limit.
        // Ain1Modules compares doubles and gives this record a Fail verdict, yet no failure is
        // expected: the channel's count comes from the reading and the check's rule, not from the
        // verdict.
        onLimit.push_back(static_cast<double>(12.1f));
        QTest::newRow("one module on the limit")
            << onLimit << 0 << CapabilityMark::Capable << false;
    }
    void channelFiguresCarryPpkAndFailures() {
        QFETCH(std::vector<double>, values);
        QFETCH(int, failures);
        QFETCH(CapabilityMark, mark);
        QFETCH(bool, byFailures);
        const check::CheckPlan plan = PlanWithAin1();
        Selection last50;
        // The series hold 31, 50 and 50 values, so this window drops none of them and
        // `values.size()` can serve as the denominator of the failure share below.
        last50.lastModules = 50;
        const StatsReport report = BuildReport(Ain1Modules(values), last50, &plan);
        const ChannelFigures& ain1 = report.channels.at(0);
        // `performance` has the same fields as `capability`, but its `cp` and `cpk` hold Pp and
        // Ppk, from the window's standard deviation.
        QVERIFY(std::isfinite(ain1.performance.cp) && std::isfinite(ain1.performance.cpk));
        QCOMPARE(ain1.failures, static_cast<std::size_t>(failures));
        QCOMPARE(ain1.failureShare,
                 static_cast<double>(failures) / static_cast<double>(values.size()));
        QCOMPARE(ain1.judgement.mark, mark);
        QCOMPARE(ain1.judgement.byFailures, byFailures);
        if (failures > 0) {
            // What the issue saw: a Cpk that alone would call the channel capable.
            QVERIFY2(ain1.capability.cpk >= kCpkWatch,
                     qPrintable(QString::number(ain1.capability.cpk)));
        }
    }

    // The table's columns stay aligned with units beyond ASCII and Chinese step names: padded
    // by the columns a text takes, not by its bytes.
    void tableAlignsUnitsAndStepsBeyondAscii() {
        check::CheckPlan plan;
        plan.analog[0] = check::AnalogLimits{20.0, 26.0, "°C", 0.0};
        plan.analog[1] = check::AnalogLimits{11.9, 12.1, "V", 0.0};
        std::vector<check::ResultRecord> records{Record(1min, "A", true, 12.0f),
                                                 Record(2min, "B", false, 12.0f, "读取 AIN1"),
                                                 Record(3min, "C", false, 12.0f, "open port")};
        for (check::ResultRecord& record : records) {
            record.analog[0] = 25.0f;
        }
        std::ostringstream out;
        WriteStatsTable(out, BuildReport(records, Selection{}, &plan), {"test", "", ""});
        std::istringstream lines(out.str());
        std::map<std::string, std::size_t> limitsAt; // where the third column begins
        std::map<std::string, std::size_t> countAt;  // the Pareto's second column
        for (std::string line; std::getline(lines, line);) {
            // The first word tells which table a line belongs to. A step name is cut at its first
            // space, so "open port" is looked up as "open" and "读取 AIN1" as "读取".
            const std::string first = line.substr(0, line.find(' '));
            if (first == "CHANNEL" || first == "AIN0" || first == "AIN1") {
                const std::size_t limits = line.find(first == "CHANNEL" ? "LIMITS" : " .. ");
                // The search hits the title itself in the heading but the middle of the cell in a
                // row, as in "20 .. 26". Going back to the nearest double space finds where the
                // cell begins in both cases.
                const std::size_t start = line.rfind("  ", limits) + 2;
                // `start` is a byte offset and can't be compared between lines: in UTF-8 "读取"
                // takes six bytes but four columns. Measuring the text before it gives the column
                // on the screen.
                limitsAt[first] = check::ColumnsOf(std::string_view(line).substr(0, start));
            }
            if (first == "STEP" || first == "读取" || first == "open") {
                // A step name may hold single spaces, so the first double space marks its end, and
                // the next character that isn't a space begins the count.
                const std::size_t count = line.find_first_not_of(' ', line.find("  "));
                countAt[first] = check::ColumnsOf(std::string_view(line).substr(0, count));
            }
        }
        // Checked before the lookups because operator[] adds a zero for a missing key: two missing
        // lines would compare as aligned.
        QCOMPARE(limitsAt.size(), std::size_t(3));
        QCOMPARE(limitsAt["AIN0"], limitsAt["CHANNEL"]);
        QCOMPARE(limitsAt["AIN1"], limitsAt["CHANNEL"]);
        QCOMPARE(countAt.size(), std::size_t(3));
        QCOMPARE(countAt["读取"], countAt["STEP"]);
        QCOMPARE(countAt["open"], countAt["STEP"]);
    }
};

// Has the signature of TestRun, so RunTests can take it in its list; the result is the number of
// failures, which RunTests adds up.
int RunStatsReportTests(int argc, char** argv) {
    StatsReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statsreport.moc"
