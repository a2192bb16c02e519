/*
 * Passes five test runners to one RunTests call, with QApplication as the application type, since
 * widgets cannot exist without it.
 */
#include "testmain.h"

#include <QApplication>

int RunGaugeTests(int argc, char** argv);
int RunLedTests(int argc, char** argv);
int RunRockerTests(int argc, char** argv);
int RunPanelLayoutTests(int argc, char** argv);
int RunOnGroundTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QApplication>(
        argc, argv,
        {RunGaugeTests, RunLedTests, RunRockerTests, RunPanelLayoutTests, RunOnGroundTests});
}
