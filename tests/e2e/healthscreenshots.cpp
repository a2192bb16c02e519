// Pictures of the health light and the statistics dialog for the README: the tool reading the
// virtual module, which drops every third reply. Run under a display server:
//   xvfb-run -a health_screenshots docs
#include "link/linkstatistics.h"
#include "moduleonpty.h"
#include "pictures.h"
#include "ui/healthlight.h"
#include "ui/rtutest.h"
#include "ui/statisticsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kWaitMs = 5000;

long Ended(const rtu::LinkStatistics& s) {
    return s.answered + s.crcFailures + s.exceptions + s.otherAnswers + s.noAnswers;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    ModuleOnPty module({"--drop", "--fault-every", "3"});
    TfrmRTUTest window;
    if (!ShowForPicture(window)) {
        return 1;
    }
    window.Edit1->setText(module.Link());
    window.Button1Click();
    window.PageControl1->setCurrentWidget(window.TabSheet2);
    window.CheckBox3->setChecked(true);
    QTest::qWait(4000);
    window.CheckBox3->setChecked(false);
    const rtu::LinkStatistics& statistics = window.LinkStatistics();
    // The picture shows the light after a lost reply, with the values in grey.
    while (window.HealthIndicator()->Look().text != QStringLiteral("无应答")) {
        if (!QTest::qWaitFor([&] { return Ended(statistics) == statistics.sent; }, kWaitMs)) {
            std::fputs("the reads never ended\n", stderr);
            return 1;
        }
        if (window.HealthIndicator()->Look().text != QStringLiteral("无应答")) {
            window.BitBtn1Click();
        }
    }
    bool ok = SavePicture(window, folder, "health-no-answer.png");
    ok = SavePicture(*window.StatusBar1, folder, "health-light.png") && ok;
    window.HealthLightDoubleClick();
    StatisticsDialog& dialog = *window.StatisticsWindow();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        std::fputs("the statistics dialog never showed\n", stderr);
        return 1;
    }
    ok = SavePicture(dialog, folder, "health-statistics.png") && ok;
    return ok ? 0 : 1;
}
