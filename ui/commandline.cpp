#include "ui/commandline.h"

#include <QCommandLineParser>

StartOptions ParseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Test tool for the KTW5093 remote I/O module on a serial line."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Put NAME into the port name field at start."),
        QStringLiteral("NAME"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Also append every traffic-log line (sent, received, decoded, check "
                       "failure) to FILE, UTF-8, one line each, written as it happens."),
        QStringLiteral("FILE"));
    parser.addOption(helpOption);
    parser.addOption(portOption);
    parser.addOption(logOption);

    StartOptions options;
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments()[0];
    }
    options.help = parser.isSet(helpOption);
    options.portName = parser.value(portOption);
    options.logPath = parser.value(logOption);
    options.helpText = parser.helpText();
    return options;
}

std::unique_ptr<QFile> OpenLogCopy(const QString& path, QString& error) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = QStringLiteral("Cannot open the log file %1: %2").arg(path, file->errorString());
        return nullptr;
    }
    return file;
}
