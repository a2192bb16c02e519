// The station's statistics against the virtual module over pseudo-terminals: a module drifting
// on AIN1 raises the amber drift warning before the first FAIL, a reading within the marginal
// band passes with its mark and its record's `marginal` column, and the "统计" page holds the
// figures once it is shown.
#include "moduleonpty.h"
#include "station/window/qtchinese.h"
#include "station/window/stationwindow.h"
#include "station/window/statspage.h"
#include "stationwindowfixture.h"

#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace rtu;
using namespace rtu::station;
using namespace stationwindowfixture;

namespace {

// AIN1 alone, judged within 11.9 .. 12.1 V with a band of 10 % (0.02 V) at each end.
constexpr const char* kDriftPlan =
    "[analog]\n"
    "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", marginal = 10 }\n"
    "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";

int ColumnOf(const QString& header, const QString& name) {
    return static_cast<int>(header.split(',').indexOf(name));
}

} // namespace

class StationStatisticsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(LoadQtChinese(*qApp)); }

    void driftWarnsBeforeTheFirstFailAndMarginalPassIsMarked() {
        // Module k reads 11.925 + 0.02 (k - 1) V: modules 1 to 8 pass plainly, the 9th (12.085)
        // within the band, the 10th (12.105) fails.
        ModuleOnPty sim({"--still", "--ain", "1=11.925", "--drift", "AIN1:+0.02/module"});
        Station station(sim.Link(), {}, 200, std::string(kDriftPlan));
        QLabel* warning = station.window->DriftWarningLabel();
        int firstWarned = 0;
        for (int module = 1; module <= 10; ++module) {
            QVERIFY(station.Scan(QStringLiteral("KTW-D%1").arg(module)));
            if (module < 10) {
                QVERIFY2(station.Banner().startsWith(T("PASS")), qPrintable(station.Banner()));
            }
            if (firstWarned == 0 && !warning->isHidden()) {
                firstWarned = module;
                QVERIFY2(warning->text().startsWith(T("AIN1：")), qPrintable(warning->text()));
            }
        }
        QVERIFY2(station.Banner().startsWith(T("FAIL")), qPrintable(station.Banner()));
        QVERIFY2(firstWarned > 0 && firstWarned < 10, qPrintable(QString::number(firstWarned)));

        const QStringList rows = CsvRows(station.Csv());
        QCOMPARE(rows.size(), 11); // the header and ten modules
        const int marginal = ColumnOf(rows.front(), "marginal");
        QVERIFY(marginal >= 0);
        for (int module = 1; module <= 10; ++module) {
            QCOMPARE(rows.at(module).split(',').at(marginal),
                     module == 9 ? QStringLiteral("AIN1") : QString());
        }
    }

    void marginalPassShowsTheReading() {
        ModuleOnPty sim({"--still", "--ain", "1=12.095"});
        Station station(sim.Link(), {}, 200, std::string(kDriftPlan));
        QVERIFY(station.Scan("KTW-M1"));
        QCOMPARE(station.Banner(), T("PASS（边缘：AIN1 12.095 V）"));
        QVERIFY(station.window->DriftWarningLabel()->isHidden());
    }

    void statisticsPageFillsWhenShown() {
        ModuleOnPty sim({"--still", "--ain", "1=12.0"});
        Station station(sim.Link(), {}, 200, std::string(kDriftPlan));
        for (int module = 1; module <= 3; ++module) {
            QVERIFY(station.Scan(QStringLiteral("KTW-S%1").arg(module)));
        }
        StatsPage* page = station.window->Statistics();
        QVERIFY(page->Stale()); // behind the test view: nothing drawn yet
        station.window->Pages()->setCurrentWidget(page);
        QVERIFY(!page->Stale());
        QCOMPARE(page->FiguresTable()->rowCount(), 1);
        QCOMPARE(page->FiguresTable()->item(0, 0)->text(), QStringLiteral("AIN1"));
        QCOMPARE(page->FiguresTable()->item(0, 1)->text(), QStringLiteral("3"));

        // A restart reads the same modules back from the results file.
        station.window.reset();
        station.Open();
        station.window->Pages()->setCurrentWidget(station.window->Statistics());
        QCOMPARE(station.window->Statistics()->FiguresTable()->item(0, 1)->text(),
                 QStringLiteral("3"));
    }
};

QTEST_MAIN(StationStatisticsTest)
#include "tst_stationstatistics.moc"
