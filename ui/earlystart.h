#pragma once

#include "record/csvrecord.h"
#include "ui/commandline.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

// What start-up settles before the GUI exists, so that a shell without a display (ssh, a script)
// gets the tool's own answer and exit code rather than the window system's abort.
struct EarlyStart {
    StartOptions options;
    std::unique_ptr<QFile> logCopy; // opened when --log was given
    std::unique_ptr<rtu::CsvRecord> csvRecord; // opened when --csv was given
    std::optional<int> exitCode;    // set when the program ends here
};

inline constexpr int kUsageErrorExit = 2;

// Reads the options, answers --help on `out`, and reports an argument error or a --log file that
// cannot be opened on `err` with exit code 2; so is a --csv file. The window system's own options (-platform,
// -style, ...) are left to QApplication.
EarlyStart PrepareStart(const QStringList& arguments, std::FILE* out, std::FILE* err);

// `arguments` without the options that QApplication takes for itself, with their values.
QStringList WithoutWindowSystemOptions(const QStringList& arguments);
