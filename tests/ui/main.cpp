#include <QApplication>

int RunWindowTests(int argc, char** argv);
int RunCommandTests(int argc, char** argv);
int RunStartOptionTests(int argc, char** argv);
int RunHealthLightTests(int argc, char** argv);
int RunAutoReadPacingTests(int argc, char** argv);
int RunEndSignalTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Tests close windows; that must not end the application under the remaining tests.
    QApplication::setQuitOnLastWindowClosed(false);
    int failures = 0;
    failures += RunWindowTests(argc, argv);
    failures += RunCommandTests(argc, argv);
    failures += RunStartOptionTests(argc, argv);
    failures += RunHealthLightTests(argc, argv);
    failures += RunAutoReadPacingTests(argc, argv);
    failures += RunEndSignalTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
