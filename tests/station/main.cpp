#include <QCoreApplication>

int RunStationLogicTests(int argc, char** argv);
int RunStationRunTests(int argc, char** argv);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += RunStationLogicTests(argc, argv);
    failures += RunStationRunTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
