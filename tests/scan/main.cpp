/*
 * Hands both scan test runners to RunTests, whose result becomes the exit code.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunScanOrderTests(int argc, char** argv);
int RunScanProgramTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv, {RunScanOrderTests, RunScanProgramTests});
}
