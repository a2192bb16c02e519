/*
 * Turns the command line into a StartOptions value and opens the two files it can name. Parsing
 * has no side effects: help text and errors are left in the result, and the caller decides what to
 * print and whether to go on. Opening is a separate step for each path, and the caller owns the
 * object it gets back.
 */
#include "ui/commandline.h"

#include "record/csvrecord.h"

#include <QCommandLineParser>

StartOptions ParseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Test tool for the KTW5093 remote I/O module on a serial line."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Put NAME into the port name field at start: a serial port, or a "
                       "network port socket://HOST:PORT, rfc2217://HOST:PORT "
                       "or modbus-tcp://HOST[:PORT]."),
        QStringLiteral("NAME"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Also append every traffic-log line (sent, received, decoded, check "
                       "failure) to FILE, UTF-8, one line each, written as it happens."),
        QStringLiteral("FILE"));
    parser.addOption(helpOption);
    parser.addOption(portOption);
    const QCommandLineOption csvOption(
        QStringLiteral("csv"),
        QStringLiteral("Also append one row per read-all exchange (time, status, the sixteen "
                       "values) to FILE as CSV, written as it happens; a header row goes into a "
                       "new or empty file. The file is never emptied."),
        QStringLiteral("FILE"));
    parser.addOption(logOption);
    parser.addOption(csvOption);

    StartOptions options;
    // Unlike process(), parse() neither prints nor exits, so an unknown option or a missing value
    // ends up in the error text here.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments()[0];
    }
    // Filled in even after an error, so help and error can both be set and the caller must choose
    // which to answer first.
    options.help = parser.isSet(helpOption);
    options.portName = parser.value(portOption);
    options.logPath = parser.value(logOption);
    options.csvPath = parser.value(csvOption);
    options.helpText = parser.helpText();
    return options;
}

std::unique_ptr<QFile> OpenLogCopy(const QString& path, QString& error) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The two-argument arg() replaces both markers in one pass, so a path that itself contains
        // %2 is shown unchanged.
        error = QStringLiteral("Cannot open the log file %1: %2").arg(path, file->errorString());
        return nullptr;
    }
    return file;
}

std::unique_ptr<rtu::CsvRecord> OpenCsvRecord(const QString& path, QString& error) {
    std::string reason;
    // The path goes over as UTF-16, which keeps characters that a narrow string could lose on
    // Windows.
    auto record = rtu::CsvRecord::Open(std::filesystem::path(path.toStdU16String()), reason);
    if (!record) {
        error = QString::fromStdString(reason);
    }
    return record;
}
