// The figures against references: NIST's StRD univariate sets for the mean and the standard
// deviation, and small series computed by hand for Cp/Cpk and each control-chart rule.
#include "stats/controlchart.h"
#include "stats/summary.h"

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace rtu::stats;

Q_DECLARE_METATYPE(std::vector<long double>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// NumAcc2 to NumAcc4: 1001 values, x.2 first, then x.1 and x.3 alternating; read from their
// decimal texts as the data files give them.
std::vector<long double> NumAcc(const std::string& x) {
    std::vector<long double> values{std::strtold((x + ".2").c_str(), nullptr)};
    for (int i = 0; i < 500; ++i) {
        values.push_back(std::strtold((x + ".1").c_str(), nullptr));
        values.push_back(std::strtold((x + ".3").c_str(), nullptr));
    }
    return values;
}

template <typename Real> std::vector<double> AsDouble(const std::vector<Real>& values) {
    return {values.begin(), values.end()};
}

// Significant digits in common with the certified value (the log relative error).
double Digits(double computed, double certified) {
    if (computed == certified) {
        return 99.0;
    }
    return -std::log10(std::fabs(computed - certified) / std::fabs(certified));
}

QString FlagsText(const std::vector<RuleFlag>& flags) {
    QStringList text;
    for (const RuleFlag& flag : flags) {
        text << QString("%1:rule%2").arg(flag.index).arg(static_cast<int>(flag.rule));
    }
    return text.join(' ');
}

std::vector<double> Repeat(std::vector<double> pattern, std::size_t times) {
    std::vector<double> values;
    for (std::size_t i = 0; i < times; ++i) {
        values.insert(values.end(), pattern.begin(), pattern.end());
    }
    return values;
}

} // namespace

class FigureTest : public QObject {
    Q_OBJECT

private slots:
    void nistUnivariate_data() {
        QTest::addColumn<std::vector<long double>>("values");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("deviation");
        QTest::newRow("NumAcc1") << std::vector<long double>{10000001.0L, 10000003.0L, 10000002.0L}
                                 << 10000002.0 << 1.0;
        QTest::newRow("NumAcc2") << NumAcc("1") << 1.2 << 0.1;
        QTest::newRow("NumAcc3") << NumAcc("1000000") << 1000000.2 << 0.1;
        QTest::newRow("NumAcc4") << NumAcc("10000000") << 10000000.2 << 0.1;
    }

    // At least 9 significant digits. In doubles NumAcc1 to NumAcc3 reach them as well; NumAcc4's
    // data cannot (10000000.1 is 3.7e-10 off in a double, which alone makes its deviation
    // 0.10000000056): the long double form takes it.
    void nistUnivariate() {
        QFETCH(std::vector<long double>, values);
        QFETCH(double, mean);
        QFETCH(double, deviation);
        const Summary extended = Summarize(std::span<const long double>(values));
        QCOMPARE(extended.count, values.size());
        QVERIFY2(Digits(extended.mean, mean) >= 9.0, qPrintable(QString::number(extended.mean)));
        QVERIFY2(Digits(extended.deviation, deviation) >= 9.0,
                 qPrintable(QString::number(extended.deviation, 'g', 17)));
        const std::vector<double> doubles = AsDouble(values);
        const Summary plain = Summarize(doubles);
        QVERIFY2(Digits(plain.mean, mean) >= 9.0, qPrintable(QString::number(plain.mean)));
        if (mean < 1e7) {
            QVERIFY2(Digits(plain.deviation, deviation) >= 9.0,
                     qPrintable(QString::number(plain.deviation, 'g', 17)));
        } else {
            QVERIFY(Digits(plain.deviation, deviation) >= 8.0);
        }
    }

    void summaryOfFewValues() {
        const Summary none = Summarize(std::vector<double>{});
        QCOMPARE(none.count, std::size_t(0));
        QVERIFY(std::isnan(none.mean) && std::isnan(none.deviation));
        const Summary one = Summarize(std::vector<double>{12.0});
        QCOMPARE(one.mean, 12.0);
        QVERIFY(std::isnan(one.deviation));
        QCOMPARE(one.min, 12.0);
        QCOMPARE(one.max, 12.0);
    }

    // 10, 12, 11, 13, 12 within 5 .. 17: mean 11.6; moving ranges 2, 1, 2, 1, their mean 1.5,
    // sigma within 1.5 / 1.128; Cp = 12 / (6 * 1.5 / 1.128) = 1.504, Cpk = 5.4 / (3 * 1.5 /
    // 1.128) = 1.3536. Overall: squares 5.2, s = sqrt(1.3); Pp = 2 / sqrt(1.3), Ppk = 1.8 /
    // sqrt(1.3).
    void capabilityByHand() {
        const std::vector<double> values{10, 12, 11, 13, 12};
        const Summary summary = Summarize(values);
        QCOMPARE(summary.mean, 11.6);
        QCOMPARE(summary.min, 10.0);
        QCOMPARE(summary.max, 13.0);
        QVERIFY(qFuzzyCompare(summary.deviation, std::sqrt(1.3)));
        const double within = WithinSigma(values);
        QVERIFY(qFuzzyCompare(within, 1.5 / 1.128));
        const Capability cp = CapabilityOf(summary.mean, within, 5.0, 17.0);
        QVERIFY2(qFuzzyCompare(cp.cp, 1.504), qPrintable(QString::number(cp.cp, 'g', 17)));
        QVERIFY2(qFuzzyCompare(cp.cpk, 1.3536), qPrintable(QString::number(cp.cpk, 'g', 17)));
        const Capability pp = CapabilityOf(summary.mean, summary.deviation, 5.0, 17.0);
        QVERIFY(qFuzzyCompare(pp.cp, 2.0 / std::sqrt(1.3)));
        QVERIFY(qFuzzyCompare(pp.cpk, 1.8 / std::sqrt(1.3)));
        // Off centre towards the low limit: Cpk takes the nearer one.
        const Capability low = CapabilityOf(6.0, 1.0, 5.0, 17.0);
        QCOMPARE(low.cp, 2.0);
        QCOMPARE(low.cpk, 1.0 / 3.0);
        // No scatter, no index.
        QVERIFY(std::isnan(CapabilityOf(11.0, 0.0, 5.0, 17.0).cpk));
    }

    // Each rule against centre 0 and sigma 1: a series where it must fire (at the point that
    // completes it) and one just short of it.
    void rules_data() {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<QString>("flags");
        QTest::newRow("1 fires beyond 3 sigma") << std::vector<double>{0.5, -0.5, 3.5} << "2:rule1";
        QTest::newRow("1 below too") << std::vector<double>{0.5, -3.01} << "1:rule1";
        QTest::newRow("1 not on 3 sigma") << std::vector<double>{2.9, -2.9, 3.0} << "";
        QTest::newRow("2 fires at the ninth on one side")
            << std::vector<double>(9, 0.1) << "8:rule2";
        QTest::newRow("2 and at each further one")
            << std::vector<double>(10, -0.1) << "8:rule2 9:rule2";
        QTest::newRow("2 not at eight")
            << std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, -0.1} << "";
        QTest::newRow("2 a point on the mean breaks the run")
            << std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.0, 0.1, 0.1, 0.1, 0.1, 0.1} << "";
        QTest::newRow("3 fires at six rising")
            << std::vector<double>{-0.25, -0.15, -0.05, 0.05, 0.15, 0.25} << "5:rule3";
        QTest::newRow("3 falling too")
            << std::vector<double>{0.25, 0.15, 0.05, -0.05, -0.15, -0.25} << "5:rule3";
        QTest::newRow("3 not with a tie")
            << std::vector<double>{-0.25, -0.15, -0.05, -0.05, 0.15, 0.25} << "";
        QTest::newRow("4 fires at fourteen alternating") << Repeat({0.1, -0.1}, 7) << "13:rule4";
        const std::vector<double> fourteen = Repeat({0.1, -0.1}, 7);
        QTest::newRow("4 not at thirteen")
            << std::vector<double>(fourteen.begin() + 1, fourteen.end()) << "";
        QTest::newRow("1 and 2 together")
            << std::vector<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 3.5}
            << "8:rule1 8:rule2";
    }

    void rules() {
        QFETCH(std::vector<double>, values);
        QFETCH(QString, flags);
        QCOMPARE(FlagsText(RuleFlags(values, 0.0, 1.0)), flags);
    }

    // The chart's centre and sigma come from its baseline only: a shift after it is seen.
    void chartFromItsBaseline() {
        std::vector<double> values = Repeat({12.00, 12.02, 11.99, 12.01}, 5); // 20 points
        const double centre = 12.005;
        const double sigma = (0.07 + 4 * 0.08) / 19.0 / 1.128; // the 19 moving ranges
        for (int i = 0; i < 9; ++i) {
            values.push_back(12.015); // above the centre, within the limits
        }
        const ControlChart chart = ChartOf(values, 20);
        QCOMPARE(chart.baseline, std::size_t(20));
        QVERIFY(qFuzzyCompare(chart.centre, centre));
        QVERIFY2(std::fabs(chart.sigma - sigma) < 1e-12,
                 qPrintable(QString::number(chart.sigma, 'g', 17)));
        QVERIFY(qFuzzyCompare(chart.upper, chart.centre + 3 * chart.sigma));
        QVERIFY(!chart.flags.empty());
        QCOMPARE(chart.flags.back().index, values.size() - 1);
        QCOMPARE(chart.flags.back().rule, ChartRule::OneSide);
        // Fewer points than the baseline: all of them.
        QCOMPARE(ChartOf(std::vector<double>{1.0, 2.0}, 20).baseline, std::size_t(2));
    }
};

int RunFigureTests(int argc, char** argv) {
    FigureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_figures.moc"
