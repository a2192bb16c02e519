// Pictures of the window's instrument panel for the README, in three states: as started, after
// the documented example reply, and after choosing the 0-5V range. Run under a display server:
//   xvfb-run -a panel_screenshots docs
#include "pictures.h"
#include "tests/protocol/replybuilder.h"

#include "link/serialcomm.h"
#include "protocol/statusreply.h"
#include "ui/rtutest.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    TfrmRTUTest window(rtu::MakePlatformSerialBackend());
    if (!ShowForPicture(window)) {
        return 1;
    }
    bool ok = SavePicture(window, folder, "panel-start.png");
    rtu::DecodeStatusReply(WorkedReply(), window, window.DecimalSeparator());
    ok = SavePicture(window, folder, "panel-worked-reply.png") && ok;
    window.ComboBox2->setCurrentIndex(1);
    ok = SavePicture(window, folder, "panel-range-0-5V.png") && ok;
    return ok ? 0 : 1;
}
