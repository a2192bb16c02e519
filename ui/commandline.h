#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace rtu {
class CsvRecord;
}

// Options for starting the tool from a shell or a script. Without any, the window starts
// exactly as designed.
struct StartOptions {
    QString portName; // --port NAME: put into the port edit at start
    QString logPath;  // --log FILE: also append every traffic-log line to FILE
    QString csvPath;  // --csv FILE: append a row per read-all exchange to FILE
    bool help = false;
    QString error; // not empty when the arguments are not understood
    QString helpText;
};

StartOptions ParseStartOptions(const QStringList& arguments);

// Opens FILE for appending; on failure returns null and sets `error` to a sentence for stderr.
std::unique_ptr<QFile> OpenLogCopy(const QString& path, QString& error);

// Opens FILE as the CSV record; on failure returns null and sets `error` to a sentence for stderr.
std::unique_ptr<rtu::CsvRecord> OpenCsvRecord(const QString& path, QString& error);
