#include <QApplication>

int RunGaugeTests(int argc, char** argv);
int RunLedTests(int argc, char** argv);
int RunRockerTests(int argc, char** argv);
int RunPanelLayoutTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    failures += RunGaugeTests(argc, argv);
    failures += RunLedTests(argc, argv);
    failures += RunRockerTests(argc, argv);
    failures += RunPanelLayoutTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
