/*
 * Hands the figure and report suites to RunTests as one QCoreApplication program.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunFigureTests(int argc, char** argv);
int RunStatsReportTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv, {RunFigureTests, RunStatsReportTests});
}
