/*
 * Runs the trend model and CSV record tests under one QCoreApplication, returning RunTests'
 * result.
 */
#include "testmain.h"
#include "tst_csvrecord.h"
#include "tst_trendmodel.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv,
                                      {RunTestClass<TestTrendModel>, RunTestClass<TestCsvRecord>});
}
