// The picture of the station's "统计" page for docs/statistics.md: 40 modules of a virtual module
// drifting on AIN1 and scattering on AIN2, then the page shown. Run under a display server:
//   xvfb-run -a stats_screenshot docs
#include "moduleonpty.h"
#include "pictures.h"
#include "station/window/stationwindow.h"
#include "station/window/statspage.h"
#include "stationfixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRunTimeoutMs = 60000;
constexpr int kModules = 40;

constexpr const char* kPlan = "[analog]\n"
                              "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", marginal = 10 }\n"
                              "AIN2 = { low = 4.9, high = 5.1, unit = \"V\" }\n"
                              "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";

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
    ModuleOnPty module({"--still", "--ain", "1=11.96", "--ain", "2=5.0", "--drift",
                        "AIN1:+0.002/module", "--noise", "AIN1:0.004", "--noise", "AIN2:0.02"});
    QTemporaryDir dir;
    rtu::station::StationOptions options;
    options.planPath = WritePlanText(dir, kPlan);
    options.line.port = module.Link().toStdString();
    options.resultsPath = dir.filePath("line.csv").toStdString();
    options.station = "line3-bench2";
    options.operatorId = "E1042";
    rtu::station::StationWindow window(options);
    if (!ShowForPicture(window)) {
        return 1;
    }
    for (int k = 1; k <= kModules; ++k) {
        if (!Scan(window, QString("KTW5093-2403%1").arg(k, 2, 10, QLatin1Char('0')))) {
            return 1;
        }
    }
    window.Pages()->setCurrentWidget(window.Statistics());
    QTest::qWait(200); // the plots rendered in the turns of the event loop after the page shows
    return SavePicture(window, folder, "station-statistics.png") ? 0 : 1;
}
