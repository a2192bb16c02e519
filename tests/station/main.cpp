/*
 * Hands the four station suites to one runner with QCoreApplication as the application type, so
 * none of them may create widgets.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunStationLogicTests(int argc, char** argv);
int RunStationRunTests(int argc, char** argv);
int RunStationSocketsTests(int argc, char** argv);
int RunVisitTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(
        argc, argv,
        {RunStationLogicTests, RunStationRunTests, RunStationSocketsTests, RunVisitTests});
}
