/*
 * Runs the window test suites as one program, handing their entry functions to RunTests with
 * QApplication, which widgets need.
 */
#include "testmain.h"

#include <QApplication>

// A new suite needs both a declaration here and an entry in main's list; without the entry it
// compiles but its tests don't run.
int RunWindowTests(int argc, char** argv);
int RunCommandTests(int argc, char** argv);
int RunStartOptionTests(int argc, char** argv);
int RunHealthLightTests(int argc, char** argv);
int RunAutoReadPacingTests(int argc, char** argv);
int RunEndSignalTests(int argc, char** argv);
int RunTrafficLogTailTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QApplication>(argc, argv,
                                  {RunWindowTests, RunCommandTests, RunStartOptionTests,
                                   RunHealthLightTests, RunAutoReadPacingTests, RunEndSignalTests,
                                   RunTrafficLogTailTests});
}
