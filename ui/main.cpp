#include "ui/earlystart.h"
#include "ui/endsignals/endsignals.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Everything that can end the start is settled before the GUI exists: help, argument errors
    // and an unopenable --log file need no display.
    EarlyStart start;
    {
        QCoreApplication shell(argc, argv);
        start = PrepareStart(QCoreApplication::arguments(), stdout, stderr);
    }
    if (start.exitCode) {
        return *start.exitCode;
    }
    QApplication app(argc, argv);
    // Lets a Wayland desktop match the window to its menu entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("ktw5093-rtutest"));

    TfrmRTUTest frmRTUTest;
    if (!start.options.portName.isEmpty()) {
        frmRTUTest.Edit1->setText(start.options.portName);
    }
    if (start.logCopy) {
        frmRTUTest.Log().SetMirror(std::move(start.logCopy));
    }
    frmRTUTest.SetCsvRecord(std::move(start.csvRecord));
    // A logout or a service stop ends the program as closing its window does, so that the port
    // is closed and the files flushed on the way out.
    EndSignalWatcher ending;
    QObject::connect(&ending, &EndSignalWatcher::endRequested, &app,
                     [] { QApplication::closeAllWindows(); });
    frmRTUTest.show();
    return QApplication::exec();
}
