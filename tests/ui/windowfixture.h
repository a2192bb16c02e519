#pragma once

#include "link/serialcomm.h"
#include "ptymodule.h"
#include "ui/rtutest.h"

#include <memory>

// A shown window with a pseudo-terminal to open.
struct WindowFixture {
    WindowFixture();
    // The window on a serial backend of the test's own (the platform one, wrapped).
    explicit WindowFixture(std::unique_ptr<rtu::SerialBackend> backend);
    ~WindowFixture();

    // Types the pty's slave path into Edit1 and clicks "打开串口"; true on the success status.
    bool Open();
    // Clicks a button of either page, showing its page first.
    void Click(const char* buttonName);
    // The traffic log's lines.
    QStringList LogLines() const;

    PtyModule line;
    std::unique_ptr<TfrmRTUTest> window;
};
