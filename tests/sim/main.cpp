#include <QCoreApplication>

int RunVirtualModuleTests(int argc, char** argv);
int RunSimPartsTests(int argc, char** argv);
int RunSimProgramTests(int argc, char** argv);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += RunVirtualModuleTests(argc, argv);
    failures += RunSimPartsTests(argc, argv);
    failures += RunSimProgramTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
