/*
 * Hands the entry functions of three network test suites to RunTests, to run in one program under
 * QCoreApplication.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunNetFormsTests(int argc, char** argv);
int RunNetPeersTests(int argc, char** argv);
int RunNetFaultsTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv,
                                      {RunNetFormsTests, RunNetPeersTests, RunNetFaultsTests});
}
