// The station's statistics against the virtual module over pseudo-terminals: a module drifting
// on AIN1 raises the amber drift warning before the first FAIL, a reading within the marginal
// band passes with its mark and its record's `marginal` column, and the "统计" page holds the
// figures once it is shown, of every socket or of the one chosen.
#include "moduleonpty.h"
#include "socketmodules.h"
#include "station/window/qtchinese.h"
#include "station/window/stationlook.h"
#include "station/window/stationwindow.h"
#include "station/window/statspage.h"
#include "stationwindowfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace rtu;
using namespace rtu::station;
using namespace stationwindowfixture;

namespace {

// AIN1 alone, judged within 11.9 .. 12.1 V with a band of 10 % (0.02 V) at each end.
constexpr const char* kDriftPlan =
    "[analog]\n"
    "AIN1 = { low = 11.9, high = 12.1, unit = \"V\", marginal = 10 }\n"
    "[timing]\nreads = 1\nresponse_ms = 200\nretries = 2\n";

// A socket's serial field typed into and Enter pressed, and its check's result on the screen.
bool ScanIn(StationWindow& window, int socket, const QString& serial) {
    QSignalSpy shown(&window, &StationWindow::outcomeShown);
    QTest::keyClicks(window.SerialEdit(socket), serial);
    QTest::keyClick(window.SerialEdit(socket), Qt::Key_Return);
    return !shown.isEmpty() || shown.wait(kRunTimeoutMs);
}

int ColumnOf(const QString& header, const QString& name) {
    return static_cast<int>(header.split(',').indexOf(name));
}

} // namespace

class StationStatisticsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(LoadQtChinese(*qApp)); }
    void cleanupTestCase() { m_page.reset(); }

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

        // The failure in the station's words on the page, as the test view says it.
        station.window->Pages()->setCurrentWidget(station.window->Statistics());
        QCOMPARE(station.window->Statistics()->ParetoTable()->item(0, 0)->text(),
                 T("第1次读取 AIN1"));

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
        ModuleOnPty sim({"--still", "--ain", "1=12.086626"});
        Station station(sim.Link(), {}, 200, std::string(kDriftPlan));
        station.window->resize(800, station.window->height()); // narrower than the verdict
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int width = station.window->width();
        const int least = station.window->minimumSizeHint().width();
        QVERIFY(station.Scan("KTW-M1"));
        QCOMPARE(station.Banner(), T("PASS（边缘：AIN1 12.086626 V）"));
        // The long verdict (a reading of nine digits once widened the window) is set smaller
        // where it does not fit: the window keeps its width.
        QTest::qWait(100); // the layouts as the next paint has them
        QCOMPARE(station.window->width(), width);
        QCOMPARE(station.window->minimumSizeHint().width(), least);
        QVERIFY(station.window->DriftWarningLabel()->isHidden());
        // The steps in the station's words, the expected and measured ones too.
        QTableWidget* steps = station.window->StepTable();
        QCOMPARE(steps->item(0, 0)->text(), T("本地模式"));
        QCOMPARE(steps->item(0, 1)->text(), T("已发送"));
        QCOMPARE(steps->item(0, 2)->text(), T("已发送"));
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

    void statisticsPageOfOneSocketOrAll() {
        SocketModules modules({{"--still", "--ain", "1=11.95"}, {"--still", "--ain", "1=12.05"}});
        QTemporaryDir dir;
        StationOptions options;
        options.planPath = WritePlanText(dir, kDriftPlan);
        for (const QString& link : modules.Links()) {
            options.sockets.push_back(link.toStdString());
        }
        options.resultsPath = dir.filePath("line.csv").toStdString();
        options.junitDir = dir.filePath("junit").toStdString();
        options.station = "line-3";
        options.operatorId = "E1042";
        StationWindow window(options);
        window.show();
        QVERIFY(ScanIn(window, 0, "KTW-A1"));
        QVERIFY(ScanIn(window, 1, "KTW-B1"));
        QVERIFY(ScanIn(window, 1, "KTW-B2"));

        StatsPage* page = window.Statistics();
        window.Pages()->setCurrentWidget(page);
        QComboBox* choice = page->SocketChoice();
        QVERIFY(choice->isVisible());
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), T("全部"));
        QTableWidget* figures = page->FiguresTable();
        QCOMPARE(figures->item(0, 1)->text(), QStringLiteral("3"));
        QCOMPARE(figures->item(0, 2)->text(), QStringLiteral("12.0167 V"));

        choice->setCurrentIndex(2); // the second socket: its own modules alone
        QCOMPARE(page->ChosenSocket(),
                 std::optional<std::string>(choice->itemText(2).toStdString()));
        QCOMPARE(figures->item(0, 1)->text(), QStringLiteral("2"));
        QCOMPARE(figures->item(0, 2)->text(), QStringLiteral("12.05 V"));
        // A module in the other socket leaves the chosen socket's figures as they are.
        QVERIFY(ScanIn(window, 0, "KTW-A2"));
        QCOMPARE(figures->item(0, 1)->text(), QStringLiteral("2"));

        choice->setCurrentIndex(0);
        QCOMPARE(figures->item(0, 1)->text(), QStringLiteral("4"));
        QVERIFY2(window.DriftWarningLabel()->isHidden(),
                 qPrintable(window.DriftWarningLabel()->text()));
    }

    // Cpk and Ppk in the colour of the worse of the two, made worse by failures (then said
    // why), from one module to the next and back to none.
    void cpkCellColourFollowsTheFigures_data() {
        QTest::addColumn<double>("scatter");
        QTest::addColumn<double>("last");   // the last module's reading; 0: as the others
        QTest::addColumn<QColor>("colour"); // invalid: no colour
        QTest::addColumn<bool>("why");      // a note says why the channel is marked
        QTest::newRow("not capable") << 0.05 << 0.0 << look::kFailColour << false;
        QTest::newRow("watched") << 0.016 << 0.0 << look::kAmber << false; // Cpk 1.18
        QTest::newRow("capable") << 0.002 << 0.0 << QColor() << false;
        // Cpk 2.6 (the moving range hardly sees one module), Ppk 1.1, one module beyond 12.1 V.
        QTest::newRow("capable by Cpk, one failure") << 0.005 << 12.2 << look::kFailColour << true;
        QTest::newRow("capable again") << 0.002 << 0.0 << QColor() << false;
        QTest::newRow("not capable again") << 0.05 << 0.0 << look::kFailColour << false;
    }
    void cpkCellColourFollowsTheFigures() {
        QFETCH(double, scatter);
        QFETCH(double, last);
        QFETCH(QColor, colour);
        QFETCH(bool, why);
        if (!m_page) {
            m_page =
                std::make_unique<StatsPage>(); // one page through the rows, as after each module
            m_page->show();
        }
        StatsPage& page = *m_page;
        std::vector<double> values;
        for (int i = 0; i < 50; ++i) {
            values.push_back(12.0 + (i % 2 == 0 ? scatter : -scatter));
        }
        if (last != 0.0) {
            values.back() = last;
        }
        stats::StatsReport report;
        report.modules = values.size();
        report.channels.push_back(
            stats::ChannelFiguresOf(1, values, check::AnalogLimits{11.9, 12.1, "V", 0.0}));
        page.Show(std::move(report));
        QTableWidget* figures = page.FiguresTable();
        QCOMPARE(figures->item(0, FigureFailed)->text(),
                 last != 0.0 ? QString("1 (2.0 %)") : QString("0 (0.0 %)"));
        for (const int column : {FigureCpk, FigurePpk}) {
            const QBrush background = figures->item(0, column)->background();
            if (colour.isValid()) {
                QCOMPARE(background.color(), colour);
            } else {
                QCOMPARE(background.style(), Qt::NoBrush);
            }
        }
        QCOMPARE(page.FigureNotes()->isVisible(), why);
        if (why) {
            QVERIFY2(page.FigureNotes()->text().startsWith(T("AIN1：窗口内有 1 个读数超出限值")),
                     qPrintable(page.FigureNotes()->text()));
            QCOMPARE(figures->item(0, FigureCpk)->toolTip(), page.FigureNotes()->text());
        }
    }

    // Every channel's row at once in the window's size at 1280 x 1024, no scroll bar: the eight
    // channels are compared at a glance, the charts below them.
    void everyChannelAtAGlance() {
        StatsPage page;
        page.resize(1280, 900);
        page.show();
        stats::StatsReport report;
        report.modules = 20;
        for (int channel = 0; channel < 8; ++channel) {
            std::vector<double> values;
            for (int i = 0; i < 20; ++i) {
                values.push_back(4.0 + channel + (i % 3) * 0.01);
            }
            report.channels.push_back(stats::ChannelFiguresOf(
                channel, values, check::AnalogLimits{3.0 + channel, 5.0 + channel, "V", 0.0}));
        }
        page.Show(std::move(report));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTableWidget* figures = page.FiguresTable();
        QCOMPARE(figures->rowCount(), 8);
        const QRect shown = figures->viewport()->rect();
        for (int row = 0; row < 8; ++row) {
            for (const int column : {FigureChannel, FigureCpk, FigurePpk, FigureMarginal}) {
                const QRect cell = figures->visualItemRect(figures->item(row, column));
                QVERIFY2(shown.contains(cell),
                         qPrintable(QString("row %1 column %2").arg(row).arg(column)));
            }
        }
        QVERIFY(!figures->verticalScrollBar()->isVisible());
        // The table lies within the page's first screen.
        QVERIFY(figures->mapTo(&page, QPoint(0, figures->height())).y() < page.height() / 2);
    }

    void oneSocketOffersNoChoice() {
        ModuleOnPty sim({"--still", "--ain", "1=12.0"});
        Station station(sim.Link(), {}, 200, std::string(kDriftPlan));
        station.window->Pages()->setCurrentWidget(station.window->Statistics());
        QVERIFY(!station.window->Statistics()->SocketChoice()->isVisible());
        QVERIFY(!station.window->Statistics()->ChosenSocket());
    }

private:
    std::unique_ptr<StatsPage> m_page;
};

QTEST_MAIN(StationStatisticsTest)
#include "tst_stationstatistics.moc"
