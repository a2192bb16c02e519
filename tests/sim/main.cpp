/*
 * Runs the three simulator test groups through one shared runner under QCoreApplication, which
 * needs no display.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunVirtualModuleTests(int argc, char** argv);
int RunSimPartsTests(int argc, char** argv);
int RunSimProgramTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(
        argc, argv, {RunVirtualModuleTests, RunSimPartsTests, RunSimProgramTests});
}
