/*
 * Gathers the check tests into one program: the Run functions declared here are defined in the
 * test sources, as RunAskTests is, and are handed to RunTests as a list. A new test class needs
 * both a declaration and a place in that list; one that is only declared builds but does not run.
 */
#include "testmain.h"

#include <QCoreApplication>

int RunPlanTests(int argc, char** argv);
int RunJudgeTests(int argc, char** argv);
int RunCheckProgramTests(int argc, char** argv);
int RunResultsFileTests(int argc, char** argv);
int RunCheckRecordsTests(int argc, char** argv);
int RunScanRuleTests(int argc, char** argv);
int RunRecordIdentityTests(int argc, char** argv);
int RunCheckStatsTests(int argc, char** argv);
int RunAskTests(int argc, char** argv);
int RunCheckProgramAskTests(int argc, char** argv);

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(argc, argv,
                                      {RunPlanTests, RunScanRuleTests, RunJudgeTests,
                                       RunResultsFileTests, RunCheckProgramTests,
                                       RunCheckRecordsTests, RunRecordIdentityTests, RunCheckStatsTests,
                                       RunAskTests, RunCheckProgramAskTests});
}
