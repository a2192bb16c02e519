// The pictures of a socket's pane asking its operator, for docs/station.md: the shipped plan with
// operator steps on the virtual module, its yes-no step asked while relay 1 is held on, at a
// station of one socket and at one of four. Run under a display server:
//   xvfb-run -a ask_screenshot docs
#include "moduleonpty.h"
#include "pictures.h"
#include "socketmodules.h"
#include "station/window/askpanel.h"
#include "station/window/stationwindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kRunTimeoutMs = 60000;

bool AskedFor(rtu::station::AskPanel* panel, const std::string& name) {
    return QTest::qWaitFor([&] { return panel->Asking() && panel->AskName() == name; },
                           kRunTimeoutMs);
}

// Four sockets asking at once: two look at relay 1's lamp, two are still at the cable.
bool FourSocketsAsking(const QDir& folder) {
    SocketModules modules({{"--still"}, {"--still"}, {"--still"}, {"--still"}});
    rtu::station::StationOptions options;
    options.planPath = KTW5093_OPERATOR_PLAN;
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
    // Sockets 1 and 2 on to the look at relay 1's lamp; 3 and 4 still at the cable.
    for (int k = 0; k < 2; ++k) {
        auto* panel = window.SocketFrame(k)->findChild<rtu::station::AskPanel*>();
        if (!AskedFor(panel, "cable")) {
            return false;
        }
        QTest::mouseClick(panel->DoneButton(), Qt::LeftButton);
        if (!AskedFor(panel, "24V")) {
            return false;
        }
        panel->ValueEdit()->setText("24.1");
        QTest::keyClick(panel->ValueEdit(), Qt::Key_Return);
        if (!AskedFor(panel, "DO1 lamp")) {
            return false;
        }
    }
    QTest::qWait(500);
    const bool saved = SavePicture(window, folder, "station-sockets-ask.png");
    window.StopAll();
    const bool ended = QTest::qWaitFor([&] { return !window.Running(); }, kRunTimeoutMs);
    return saved && ended;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    ModuleOnPty module({"--still"});
    rtu::station::StationOptions options;
    options.planPath = KTW5093_OPERATOR_PLAN;
    options.line.port = module.Link().toStdString();
    options.station = "line3-bench2";
    options.operatorId = "E1042";
    rtu::station::StationWindow window(options);
    if (!ShowForPicture(window)) {
        return 1;
    }
    auto* panel = window.findChild<rtu::station::AskPanel*>();
    QTest::keyClicks(window.SerialEdit(), "KTW5093-240117");
    QTest::keyClick(window.SerialEdit(), Qt::Key_Return);
    if (!AskedFor(panel, "cable")) {
        return 1;
    }
    QTest::mouseClick(panel->DoneButton(), Qt::LeftButton);
    if (!AskedFor(panel, "24V")) {
        return 1;
    }
    panel->ValueEdit()->setText("24.1");
    QTest::keyClick(panel->ValueEdit(), Qt::Key_Return);
    if (!AskedFor(panel, "DO1 lamp")) {
        return 1;
    }
    QTest::qWait(1200); // the clock shows a second gone
    const bool held = module.Relays()[0] == 1;
    const bool saved = SavePicture(window, folder, "station-ask.png");
    QTest::mouseClick(panel->YesButton(), Qt::LeftButton);
    const bool ended = QTest::qWaitFor([&] { return !window.Running(); }, kRunTimeoutMs);
    std::printf("relay 1 held while asked: %s\n", held ? "yes" : "no");
    const bool grid = FourSocketsAsking(folder);
    return held && saved && ended && grid ? 0 : 1;
}
