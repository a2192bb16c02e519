// Pictures of the station for the README: a PASS on the virtual module at rest, then a FAIL on
// one with a stuck relay, both with the shipped default plan; then a station of four sockets,
// two PASS, one FAIL and one still testing. Run under a display server:
//   xvfb-run -a station_screenshots docs
#include "moduleonpty.h"
#include "pictures.h"
#include "protocol/frames.h"
#include "socketmodules.h"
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

// Four sockets, loaded in turn by one scanner: the last module holds its answer to a relay
// command, so that its socket is seen testing beside the others' verdicts.
bool FourSockets(const QDir& folder) {
    SocketModules modules(
        {{"--still"}, {"--still", "--stuck-relay", "2"}, {"--still"}, {"--still"}});
    modules[3].HoldAnswerTo(rtu::RelayCommand(1, 2, rtu::RelayState::On));
    rtu::station::StationOptions options;
    options.planPath = KTW5093_DEFAULT_PLAN;
    for (const QString& link : modules.Links()) {
        options.sockets.push_back(link.toStdString());
    }
    options.station = "line3-bench2";
    options.operatorId = "E1042";
    rtu::station::StationWindow window(options);
    if (!ShowForPicture(window)) {
        return false;
    }
    window.activateWindow();
    for (int k = 0; k < 4; ++k) {
        QWidget* focus = window.focusWidget();
        QTest::keyClicks(focus, QString("KTW5093-2402%1").arg(k + 1, 2, 10, QLatin1Char('0')));
        QTest::keyClick(focus, Qt::Key_Return);
    }
    const bool settled = QTest::qWaitFor(
        [&] {
            return !window.Running(0) && !window.Running(1) && !window.Running(2) &&
                   modules[3].Holding();
        },
        kRunTimeoutMs);
    const bool ok = settled && SavePicture(window, folder, "station-sockets.png");
    modules[3].Release();
    const bool ended = QTest::qWaitFor([&] { return !window.Running(); }, kRunTimeoutMs);
    return ok && ended;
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
    return ok && FourSockets(folder) ? 0 : 1;
}
