#pragma once

#include "link/serialcomm.h"
#include "ptymodule.h"
#include "ui/rtutest.h"

#include <QStringList>

#include <chrono>
#include <memory>

class QPushButton;

// A shown window with a pseudo-terminal to open.
struct WindowFixture {
    WindowFixture();
    // The window on a serial backend of the test's own (the platform one, wrapped).
    explicit WindowFixture(std::unique_ptr<rtu::SerialBackend> backend);
    ~WindowFixture();

    // Types the pty's slave path into Edit1 and clicks "打开串口"; true on the success status.
    bool Open();
    // The same with another port (a virtual module's link), at the rate and format set.
    bool Open(const QString& port);
    // Clicks a button of either page, showing its page first.
    void Click(const char* buttonName);
    void Click(QPushButton* button);
    // The traffic log's lines.
    QStringList LogLines() const;
    // The exchanges the link has ended, one way or another, since the port was opened.
    long EndedExchanges() const;
    // Runs the window's events until every request sent has had its answer or its deadline;
    // false if that has not happened within `timeout`.
    bool WaitForExchanges(std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

    PtyModule line;
    std::unique_ptr<TfrmRTUTest> window;
};
