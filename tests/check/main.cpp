#include <QCoreApplication>
#include <QTest>

#include <memory>

std::unique_ptr<QObject> MakePlanTest();
std::unique_ptr<QObject> MakeJudgeTest();
std::unique_ptr<QObject> MakeCheckProgramTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const auto& test : {MakePlanTest(), MakeJudgeTest(), MakeCheckProgramTest()}) {
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
