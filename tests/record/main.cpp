#include "tst_csvrecord.h"
#include "tst_trendmodel.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TestTrendModel test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestCsvRecord test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
