// Pictures of the station for the README: a PASS on the virtual module at rest, then a FAIL on
// one with a stuck relay, both with the shipped default plan. Run under a display server:
//   xvfb-run -a station_screenshots docs
#include "moduleonpty.h"
#include "pictures.h"
#include "station/window/stationwindow.h"
#include "stationfixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kRunTimeoutMs = 60000;

bool Scan(rtu::station::StationWindow& window, const QString& serial) {
    QSignalSpy shown(&window, &rtu::station::StationWindow::outcomeShown);
    QTest::keyClicks(window.SerialEdit(), serial);
    QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
    return shown.wait(kRunTimeoutMs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    ModuleOnPty good({"--still"});
    ModuleOnPty stuck({"--still", "--stuck-relay", "2"});
    rtu::station::StationOptions options;
    options.planPath = KTW5093_DEFAULT_PLAN;
    options.line.port = good.Link().toStdString();
    options.station = "line3-bench2";
    options.operatorId = "E1042";
    rtu::station::StationWindow window(options);
    if (!ShowForPicture(window)) {
        return 1;
    }
    // A short day: a few good modules before the pictured ones.
    bool ok = Scan(window, "KTW5093-240101") && Scan(window, "KTW5093-240102");
    ok = ok && Scan(window, "KTW5093-240103") && SavePicture(window, folder, "station-pass.png");
    window.PortEdit()->setText(stuck.Link());
    ok = ok && Scan(window, "KTW5093-240104") && SavePicture(window, folder, "station-fail.png");
    return ok ? 0 : 1;
}
