/*
 * Settles from the command line whether the tool goes on to start. PrepareStart drops the options
 * meant for Qt, parses the rest, answers errors and help on the given streams and opens the
 * requested files. Its result carries the options and the open files, and exitCode is set when the
 * program should end instead.
 */
#include "ui/earlystart.h"

#include <QSet>

namespace {

// Converts to the local 8-bit encoding and adds no line end; callers bring their own.
void PrintTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// QGuiApplication's and QApplication's documented options, which they remove from the
// arguments themselves, with one or two leading dashes.
const QSet<QString> kWindowSystemOptionsWithValue = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
    QStringLiteral("display"),         QStringLiteral("geometry"),
    QStringLiteral("style"),           QStringLiteral("stylesheet"),
};
const QSet<QString> kWindowSystemFlags = {
    QStringLiteral("reverse"),       QStringLiteral("widgetcount"),
    QStringLiteral("nograb"),        QStringLiteral("dograb"),
    QStringLiteral("qmljsdebugger"), // its value is attached: -qmljsdebugger=port:1234
};

} // namespace

// Keeps the program name and every word without a leading dash. For example, tool -style fusion
// --port COM3 becomes tool --port COM3.
QStringList WithoutWindowSystemOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        // One or two dashes are cut off and then anything from the equals sign on, so -style and
        // --style=fusion both look up "style".
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached) {
            name.truncate(equals);
        }
        if (kWindowSystemOptionsWithValue.contains(name)) {
            if (!valueAttached) {
                // Skips the next word as well, or it would be left behind as a stray argument. As
                // the last word this just ends the loop.
                ++i; // its value
            }
        } else if (!kWindowSystemFlags.contains(name)) {
            // Unknown options stay in, unchanged, so that the parser can take or refuse them.
            kept << argument;
        }
    }
    return kept;
}

EarlyStart PrepareStart(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    EarlyStart start;
    start.options = ParseStartOptions(WithoutWindowSystemOptions(arguments));
    const StartOptions& options = start.options;
    // Errors come before help, so --help next to a wrong option still ends as a usage error. Both
    // come before the files, so neither case creates one.
    if (!options.error.isEmpty()) {
        PrintTo(err, options.error + QLatin1Char('\n') + options.helpText);
        start.exitCode = kUsageErrorExit;
        return start;
    }
    if (options.help) {
        PrintTo(out, options.helpText);
        start.exitCode = 0;
        return start;
    }
    if (!options.logPath.isEmpty()) {
        QString error;
        start.logCopy = OpenLogCopy(options.logPath, error);
        if (!start.logCopy) {
            PrintTo(err, error + QLatin1Char('\n'));
            start.exitCode = kUsageErrorExit;
            return start;
        }
    }
    if (!options.csvPath.isEmpty()) {
        QString error;
        start.csvRecord = OpenCsvRecord(options.csvPath, error);
        // The log copy may already be open here; it stays in `start` and closes with it.
        if (!start.csvRecord) {
            PrintTo(err, error + QLatin1Char('\n'));
            start.exitCode = kUsageErrorExit;
        }
    }
    return start;
}
