// The picture of a socket's pane asking its operator, for docs/station.md: the shipped plan with
// operator steps on the virtual module, its yes-no step asked while relay 1 is held on. Run
// under a display server:
//   xvfb-run -a ask_screenshot docs
#include "moduleonpty.h"
#include "pictures.h"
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
    return held && saved && ended ? 0 : 1;
}
