// The "%5.3f" and "%.2f" texts: exact halves away from zero, no negative zero, INF/NAN padding.
#include "protocol/numbertext.h"

#include <QtTest>

#include <cmath>
#include <limits>

class NumberTextTest : public QObject {
    Q_OBJECT
private slots:
    // width is the least length of the result, filled with spaces on the left. The numbers here
    // are at least that long, so it shows only in the INF and NAN rows.
    void formatFixed_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("one") << 1.0 << 3 << 5 << "."
                             << "1.000";
        QTest::newRow("12.5") << 12.5 << 3 << 5 << "."
                              << "12.500";
        QTest::newRow("float 0.1") << double(0.1f) << 3 << 5 << "."
                                   << "0.100";
        // 4.0625 is held exactly in binary, so this is a true tie; rounding halves to even would
        // give 4.062.
        QTest::newRow("half up 4.0625") << 4.0625 << 3 << 5 << "."
                                        << "4.063";
        QTest::newRow("half up 0.125 two") << 0.125 << 2 << 0 << "."
                                           << "0.13";
        QTest::newRow("half 0.375 two") << 0.375 << 2 << 0 << "."
                                        << "0.38";
        QTest::newRow("half 9.9375") << 9.9375 << 3 << 5 << "."
                                     << "9.938";
        QTest::newRow("negative half") << -4.0625 << 3 << 5 << "."
                                       << "-4.063";
        // The carry lengthens the number, 9 to 10, and with no decimals the separator is left out
        // as well.
        QTest::newRow("half with carry") << 9.5 << 0 << 0 << "."
                                         << "10";
        QTest::newRow("negative half carry") << -99.5 << 0 << 0 << "."
                                             << "-100";
        // The nearest double lies just below 9.9995, so this is no tie and goes down.
        QTest::newRow("not quite half") << 9.9995 << 3 << 5 << "."
                                        << "9.999";
        QTest::newRow("exact 0.125 three") << 0.125 << 3 << 5 << "."
                                           << "0.125";
        // The sign goes by the rounded digits: -0.0004 becomes 0.000 without a minus, while -0.004
        // below keeps its own.
        QTest::newRow("negative rounds to zero") << -0.0004 << 3 << 5 << "."
                                                 << "0.000";
        QTest::newRow("negative zero") << -0.0 << 2 << 0 << "."
                                       << "0.00";
        QTest::newRow("small negative") << -0.004 << 3 << 5 << "."
                                        << "-0.004";
        QTest::newRow("comma") << 12.5 << 3 << 5 << ","
                               << "12,500";
        QTest::newRow("label comma") << 0.125 << 2 << 0 << ","
                                     << "0,13";
        QTest::newRow("large fixed") << 123456789012.0 << 3 << 5 << "."
                                     << "123456789012.000";
        QTest::newRow("inf") << inf << 3 << 5 << "."
                             << "  INF";
        QTest::newRow("-inf") << -inf << 3 << 5 << "."
                              << " -INF";
        QTest::newRow("nan") << nan << 3 << 5 << "."
                             << "  NAN";
        // NaN is written without a sign, whatever its sign bit.
        QTest::newRow("-nan") << -nan << 3 << 5 << "."
                              << "  NAN";
        QTest::newRow("inf no width") << inf << 2 << 0 << "."
                                      << "INF";
        // Very large values change to an exponent with the same number of decimals; 123456789012
        // above is still written out in full.
        QTest::newRow("1e18 exponent") << 1e18 << 3 << 5 << "."
                                       << "1.000E+18";
        QTest::newRow("float max") << double(std::numeric_limits<float>::max()) << 3 << 5 << ","
                                   << "3,403E+38";
        // Very small values get no exponent; they round to zero like any other.
        QTest::newRow("tiny") << 1e-30 << 3 << 5 << "."
                              << "0.000";
        QTest::newRow("denormal negative")
            << -double(std::numeric_limits<float>::denorm_min()) << 3 << 5 << "."
            << "0.000";
    }
    void formatFixed() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(int, width);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(
                     rtu::FormatFixed(value, decimals, width, separator.toStdString())),
                 text);
    }

    // The exact halves of three decimals are the odd sixteenths; each rounds up in magnitude.
    void everyExactHalfRoundsAway() {
        // Covers the odd sixteenths from 1/16 to 3199/16, each exact in binary.
        for (int j = 0; j < 1600; ++j) {
            const double half = (2 * j + 1) / 16.0;
            // Done in integers, so that no rounding can slip into the expectation: n/16 is 125n/2
            // thousandths, and adding 1 to the odd 125n rounds the half up. For j = 32, n is 65
            // and 8126 / 2 is 4063, the text 4.063.
            const int thousandths = ((2 * j + 1) * 125 + 1) / 2;
            // The fraction is padded to three digits: j = 0 gives 63 thousandths and must read
            // 0.063, not 0.63.
            const QString expected =
                QString("%1.%2").arg(thousandths / 1000).arg(thousandths % 1000, 3, 10, QChar('0'));
            QCOMPARE(QString::fromStdString(rtu::FormatFixed(half, 3, 0, ".")), expected);
            QCOMPARE(QString::fromStdString(rtu::FormatFixed(-half, 3, 0, ".")), "-" + expected);
        }
    }
};

// Takes the place of a main function made by QTEST_MAIN, so the caller decides when these tests
// run; the result is qExec's, 0 when no test failed.
int RunNumberTextTests(int argc, char** argv) {
    NumberTextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_numbertext.moc"
