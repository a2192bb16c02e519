#pragma once

#include <QTest>

#include <initializer_list>

// The main of a test executable that holds several test classes.

// Runs one test class with the program's arguments; its number of failures.
template <typename Test> int RunTestClass(int argc, char** argv) {
    Test test;
    return QTest::qExec(&test, argc, argv);
}

using TestRun = int (*)(int argc, char** argv);

// Makes the application (QCoreApplication, or QApplication for widgets), runs every test in
// turn and gives the exit code for CTest: 0 when all passed.
template <typename Application>
int RunTests(int argc, char** argv, std::initializer_list<TestRun> tests) {
    Application app(argc, argv);
    if constexpr (requires { Application::setQuitOnLastWindowClosed(false); }) {
        // A test that closes its window must not end the application under the others.
        Application::setQuitOnLastWindowClosed(false);
    }
    int failures = 0;
    for (const TestRun run : tests) {
        failures += run(argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
