// The limit rule: a reading on a limit passes, one float beyond fails, and the numbers printed
// in the report say which without knowing how floats are stored.
#include "check/judge.h"
#include "check/steps.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace rtu::check;

namespace {

// The limits the line's engineers write, as the plan reader takes them.
struct Limits {
    // Kept as double because a plan's decimals are not exact in float; the tests narrow each limit
    // to float only to build the reading.
    double low;
    double high;
};

// The pairs round in both directions as floats: 11.9 becomes about 11.89999962, below the limit as
// written, and 12.1 about 12.10000038, above it. A plain comparison against the doubles would fail
// both readings. The pairs with 0.0 put the smallest subnormal float next to a limit.
constexpr Limits kLimits[] = {
    {0.1, 4.1}, {3.9, 4.1}, {11.9, 12.1}, {0.0, 19.999}, {-4.1, -0.1}, {-19.999, 0.0}, {4.0, 20.0},
};

std::string Name(const Limits& limits) {
    return LimitsText({limits.low, limits.high});
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds.
class JudgeTest : public QObject {
    Q_OBJECT

private slots:
    void readingOnTheEdge_data() {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("pass");
        // The infinities only give nextafter its direction; they are not used as readings here.
        const float below = -std::numeric_limits<float>::infinity();
        const float above = std::numeric_limits<float>::infinity();
        for (const Limits& l : kLimits) {
            // What the module sends for the limit itself: the nearest float.
            const float low = static_cast<float>(l.low);
            const float high = static_cast<float>(l.high);
            const std::string name = Name(l);
            QTest::addRow("%s: on the low limit", name.c_str()) << l.low << l.high << low << true;
            QTest::addRow("%s: one float above the low limit", name.c_str())
                << l.low << l.high << std::nextafter(low, above) << true;
            // For 11.9 the float on the limit is about 11.89999962 and passes; the next one down,
            // about 11.89999866, must fail.
            QTest::addRow("%s: one float below the low limit", name.c_str())
                << l.low << l.high << std::nextafter(low, below) << false;
            QTest::addRow("%s: on the high limit", name.c_str()) << l.low << l.high << high << true;
            QTest::addRow("%s: one float below the high limit", name.c_str())
                << l.low << l.high << std::nextafter(high, below) << true;
            QTest::addRow("%s: one float above the high limit", name.c_str())
                << l.low << l.high << std::nextafter(high, above) << false;
        }
        // NaN compares false with everything, so a rule that only looked for values below low or
        // above high would let it pass.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::addRow("NaN is within no limits") << -1.0 << 1.0 << nan << false;
        QTest::addRow("minus zero is zero") << 0.0 << 1.0 << -0.0f << true;
    }

    // Checks the verdict first, then that the row's own texts lead a reader to the same verdict.
    void readingOnTheEdge() {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(float, value);
        QFETCH(bool, pass);
        CheckPlan plan;
        // Only channel 1 gets limits and a reading, so the row has to be picked by its position.
        plan.analog[1] = AnalogLimits{low, high};
        rtu::StatusValues values;
        values.analog[1] = value;
        const std::vector<StepResult> rows = JudgeReading(plan, values, "read 1");
        const StepResult& row = rows.at(1);
        // Confirms that index 1 really is AIN1 before its verdict is relied on.
        QCOMPARE(QString::fromStdString(row.name), QString("read 1 AIN1"));
        QCOMPARE(row.verdict == StepVerdict::Pass, pass);

        // The engineer's prediction from the printed texts alone: the measured number within
        // the limits as written, both ends included.
        if (std::isnan(value)) {
            return;
        }
        const QString measured = QString::fromStdString(row.measured);
        const QStringList limits = QString::fromStdString(row.expected).split(" .. ");
        QCOMPARE(limits.size(), 2);
        bool ok = false;
        const double printed = measured.toDouble(&ok);
        QVERIFY2(ok, qPrintable(measured));
        // With a high limit of 12.1, the float on the limit prints as 12.100 and is within; the
        // next float prints as 12.100001 and is beyond.
        const bool predicted = limits[0].toDouble() <= printed && printed <= limits[1].toDouble();
        QVERIFY2(predicted == pass,
                 qPrintable(QString::fromStdString(row.expected) + " / " + measured));
        // At least three decimals, as the reports have always shown them.
        QVERIFY2(measured.indexOf('.') >= 0 && measured.size() - measured.indexOf('.') > 3,
                 qPrintable(measured));
    }

    // The marginal band: 10 % of 11.9 .. 12.1 is 0.02 at each end; its inner edges 11.92 and
    // 12.08 as the module's floats are not in it, one float beyond them is.
    void marginalBand_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<bool>("marginal");
        const float up = std::numeric_limits<float>::infinity();
        const float down = -up;
        QTest::newRow("middle") << 10.0 << 12.0f << true << false;
        QTest::newRow("on the high edge") << 10.0 << 12.08f << true << false;
        QTest::newRow("one float above the high edge")
            << 10.0 << std::nextafter(12.08f, up) << true << true;
        // 12.095 is 0.005 below the high limit, well inside the band of 0.02.
        QTest::newRow("the issue's reading") << 10.0 << 12.095f << true << true;
        QTest::newRow("on the high limit") << 10.0 << 12.1f << true << true;
        QTest::newRow("beyond the high limit: a FAIL, not marginal")
            << 10.0 << std::nextafter(12.1f, up) << false << false;
        QTest::newRow("on the low edge") << 10.0 << 11.92f << true << false;
        QTest::newRow("one float below the low edge")
            << 10.0 << std::nextafter(11.92f, down) << true << true;
        QTest::newRow("on the low limit") << 10.0 << 11.9f << true << true;
        // With 0 percent even a reading on the limit itself carries no mark.
        QTest::newRow("no band") << 0.0 << 12.1f << true << false;
        QTest::newRow("NaN") << 10.0 << std::numeric_limits<float>::quiet_NaN() << false << false;
    }

    void marginalBand() {
        QFETCH(double, percent);
        QFETCH(float, value);
        QFETCH(bool, pass);
        QFETCH(bool, marginal);
        CheckPlan plan;
        plan.analog[1] = AnalogLimits{11.9, 12.1, "V", percent};
        rtu::StatusValues values;
        values.analog[1] = value;
        const StepResult row = JudgeReading(plan, values, "read 1").at(1);
        QCOMPARE(row.verdict == StepVerdict::Pass, pass);
        // The mark stands beside the verdict and does not replace it: a marginal reading is still
        // a Pass.
        QCOMPARE(row.marginal, marginal);
        // The expected text gives the limits alone, whatever the band's percentage.
        QCOMPARE(QString::fromStdString(row.expected), QString("11.9 .. 12.1 V"));
        QVERIFY2(QString::fromStdString(row.measured).endsWith(" V"), row.measured.c_str());
    }

    // The rows expect just enough digits to tell a float from its neighbours, padded with zeros to
    // three decimals. So 12.1f, stored as about 12.10000038, reads 12.100, while an ADC reading
    // keeps all seven of its decimals.
    void measuredTexts_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 4.0f << "4.000";
        QTest::newRow("two decimals") << 4.02f << "4.020";
        QTest::newRow("the float of 12.1") << 12.1f << "12.100";
        QTest::newRow("one float above 12.1") << std::nextafter(12.1f, 100.0f) << "12.100001";
        QTest::newRow("an ADC reading") << 4.0183716f << "4.0183716";
        QTest::newRow("negative") << -0.1f << "-0.100";
        // The sign of a zero is dropped, so a report does not show -0.000.
        QTest::newRow("minus zero") << -0.0f << "0.000";
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << "NAN";
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << "INF";
    }

    void measuredTexts() {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(AnalogText(value)), text);
    }

    // The limit is 120 bytes of UTF-8, dots included. In the last row 116 letters and two
    // characters of three bytes make 122; keeping 117 bytes would split the first character, so
    // the cut moves back to 116 and the result is 119 bytes long.
    void longMeasuredTextsAreCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString fits = QString(120, 'x');
        QTest::newRow("fits") << fits << fits;
        // 121 bytes are one over: 117 are kept and the three dots bring the text back to 120.
        QTest::newRow("one too many") << fits + "y" << QString(117, 'x') + "...";
        // Never half a character: the cut falls before the one it would split.
        QTest::newRow("inside a character")
            << QString(116, 'x') + QString::fromUtf8("模块") << QString(116, 'x') + "...";
    }

    void longMeasuredTextsAreCut() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // A split character would not survive the conversion back from UTF-8, so the comparison
        // would fail on it.
        QCOMPARE(QString::fromStdString(CapMeasured(text.toStdString())), shown);
    }
};

// Returns 0 when every row passed; the arguments go to Qt Test, so its usual options, such as a
// single test's name, work here.
int RunJudgeTests(int argc, char** argv) {
    JudgeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_judge.moc"
