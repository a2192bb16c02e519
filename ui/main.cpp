#include "record/csvrecord.h"
#include "ui/commandline.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

namespace {
constexpr int kUsageError = 2;

void PrintTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}
} // namespace

int main(int argc, char* argv[]) {
    // Help needs no display, so it is answered before the GUI starts (a shell without X, ssh).
    {
        QCoreApplication shell(argc, argv);
        const StartOptions early = ParseStartOptions(QCoreApplication::arguments());
        if (early.error.isEmpty() && early.help) {
            PrintTo(stdout, early.helpText);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Lets a Wayland desktop match the window to its menu entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ktw5093-rtutest"));

    const StartOptions options = ParseStartOptions(QApplication::arguments());
    if (!options.error.isEmpty()) {
        PrintTo(stderr, options.error + QLatin1Char('\n') + options.helpText);
        return kUsageError;
    }
    if (options.help) {
        PrintTo(stdout, options.helpText);
        return 0;
    }
    std::unique_ptr<QFile> logCopy;
    if (!options.logPath.isEmpty()) {
        QString error;
        logCopy = OpenLogCopy(options.logPath, error);
        if (!logCopy) {
            PrintTo(stderr, error + QLatin1Char('\n'));
            return kUsageError;
        }
    }
    std::unique_ptr<rtu::CsvRecord> csvRecord;
    if (!options.csvPath.isEmpty()) {
        QString error;
        csvRecord = OpenCsvRecord(options.csvPath, error);
        if (!csvRecord) {
            PrintTo(stderr, error + QLatin1Char('\n'));
            return kUsageError;
        }
    }

    TfrmRTUTest frmRTUTest;
    if (!options.portName.isEmpty()) {
        frmRTUTest.Edit1->setText(options.portName);
    }
    if (logCopy) {
        frmRTUTest.Log().SetMirror(std::move(logCopy));
    }
    frmRTUTest.SetCsvRecord(std::move(csvRecord));
    frmRTUTest.show();
    return QApplication::exec();
}
