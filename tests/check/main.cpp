#include "testmain.h"

#include <QCoreApplication>

int RunPlanTests(int argc, char** argv);
int RunCheckProgramTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv, {RunPlanTests, RunCheckProgramTests});
}
