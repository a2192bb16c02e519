// Marginal passes and the statistics through the check program, against the virtual module on a
// pseudo-terminal: the mark in the table, the verdict line and the record; a drift flagged by
// `ktw5093-check stats` before its first FAIL; the HTML report rendered by a real browser.
#include "checkprogram.h"

#include "check/plan.h"
#include "check/reports.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace checkprogram;

namespace {

inline constexpr const char* kMarginalPlan = R"([analog]
AIN0 = [3.9, 4.1]
AIN1 = { low = 11.9, high = 12.1, unit = "V", marginal = 10 }
[digital]
DI2 = 0
DI3 = 1
[relays]
walk = [1, 2, 3, 4]
follow = { DI0 = "DO1", DI1 = "DO2" }
[timing]
reads = 1
response_ms = 200
retries = 2
)";

QMap<QString, QString> LastRecord(const QString& csv) {
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QStringList> rows = ParseCsv(file.readAll());
    QMap<QString, QString> record;
    for (qsizetype c = 0; rows.size() > 1 && c < rows.first().size(); ++c) {
        record[rows.first()[c]] = rows.last().value(c);
    }
    return record;
}

} // namespace

class CheckStatsTest : public QObject {
    Q_OBJECT

private slots:
    void marginalReadingPassesWithItsMark() {
        ModuleOnPty module(GoodModuleWith({"--ain", "1=12.095"}));
        CheckProgram check(kMarginalPlan);
        const QString csv = check.FilePath("line.csv");
        const CheckRun run = check.Run({"--port", module.Link(), "--serial", "SN-1", "--csv", csv});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.VerdictLine(), QString("PASS (marginal: AIN1 12.095 V)"));
        const QString row = run.Row("read 1 AIN1");
        QVERIFY2(row.contains("11.9 .. 12.1 V") && row.contains("12.095 V") &&
                     row.endsWith("PASS marginal"),
                 qPrintable(row));
        QVERIFY2(run.Row("read 1 AIN0").endsWith("PASS"), qPrintable(run.Row("read 1 AIN0")));
        const QMap<QString, QString> record = LastRecord(csv);
        QCOMPARE(record["verdict"], QString("PASS"));
        QCOMPARE(record["marginal"], QString("AIN1"));
        QCOMPARE(record["read1_AIN1"], QString("12.095"));

        // In the middle of the window: no mark, an empty column.
        ModuleOnPty good(GoodModuleWith({}));
        const CheckRun plain = check.Run({"--port", good.Link(), "--serial", "SN-2", "--csv", csv});
        QCOMPARE(plain.VerdictLine(), QString("PASS"));
        QCOMPARE(LastRecord(csv)["marginal"], QString());
    }

    // AIN1 drifts 0.02 V a module from 12.00 V within 11.9 .. 12.1 V: the sixth module reads
    // 12.10 V and still passes, the seventh fails. The statistics flag the drift (six points
    // rising) at the sixth, before the first FAIL; the table and the page carry the figures.
    void driftIsFlaggedBeforeItFails() {
        ModuleOnPty module(GoodModuleWith({"--drift", "AIN1:+0.02/module"}));
        CheckProgram check(kMarginalPlan);
        const QString csv = check.FilePath("line.csv");
        const QStringList stats{"stats", "--results", csv, "--plan", check.PlanPath()};
        int firstFail = 0;
        int firstFlag = 0;
        for (int n = 1; n <= 7 && firstFail == 0; ++n) {
            const CheckRun run = check.Run(
                {"--port", module.Link(), "--serial", QString("SN-%1").arg(n), "--csv", csv});
            if (run.exitCode != 0) {
                QVERIFY2(run.VerdictLine().startsWith("FAIL: read 1 AIN1"),
                         qPrintable(run.out + run.err));
                firstFail = n;
                break;
            }
            const CheckRun figures = RunCheckProgram(stats);
            QVERIFY2(figures.exitCode == 0, qPrintable(figures.err));
            if (firstFlag == 0 && figures.out.contains("rule 3 at")) {
                firstFlag = n;
            }
        }
        QCOMPARE(firstFlag, 6);
        QCOMPARE(firstFail, 7);

        const QString html = check.FilePath("report.html");
        const CheckRun report = RunCheckProgram(stats + QStringList{"--html", html, "--last", "0"});
        QVERIFY2(report.exitCode == 0, qPrintable(report.err));
        // 7 modules, one failed; AIN1 from 12.00 to 12.12; failures by step.
        QVERIFY2(report.out.contains("7 judged modules (1 failed)"), qPrintable(report.out));
        const QString ain1 = report.out.split('\n').filter(QRegularExpression("^AIN1 ")).value(0);
        QVERIFY2(ain1.contains(" 12.06 ") && ain1.contains(" 12.12 ") && ain1.contains("rule 3"),
                 qPrintable(ain1));
        QVERIFY2(report.out.contains("read 1 AIN1  1"), qPrintable(report.out));
        // One failure of seven beyond 12.1 V: the table says so beside Cpk and Ppk.
        QVERIFY2(ain1.contains(" 1 (14.3 %) "), qPrintable(ain1));
        // The page in the station's language, whatever the table's; English when asked.
        CheckReportInBrowser(html, {"12.06", "12.12", "第1次读取 AIN1", "AIN1 (V)", "失败步骤",
                                    "全部已判定模块", "1 (14.3 %)"});
        const QString english = check.FilePath("report-en.html");
        const CheckRun inEnglish = RunCheckProgram(
            stats + QStringList{"--html", english, "--last", "0", "--html-language", "en"});
        QVERIFY2(inEnglish.exitCode == 0, qPrintable(inEnglish.err));
        const QString page = PageText(english);
        for (const char* words : {"read 1 AIN1", "Failures by step", "every judged module"}) {
            QVERIFY2(page.contains(words), qPrintable(words));
        }
        QVERIFY2(!page.contains(QString::fromUtf8("失败")), "an English page in Chinese");
        QCOMPARE(RunCheckProgram(stats + QStringList{"--html", english, "--html-language", "fr"})
                     .exitCode,
                 2);
    }

    // Mended: without --plan the figures had no limits, Cp or Cpk and nothing said why. The
    // plan the records name is taken while it is the version that judged them; else it is said
    // once how to give one.
    void statsTakesThePlanTheRecordsName_data() {
        QTest::addColumn<QString>("change"); // what befalls the plan file after the checks
        QTest::addColumn<QString>("note");   // on stderr, once; empty: the plan's limits shown
        QTest::newRow("there as it was") << ""
                                         << "";
        QTest::newRow("changed since") << "changed"
                                       << "has changed since they were judged";
        QTest::newRow("gone") << "removed"
                              << "that the records name is not there";
    }
    void statsTakesThePlanTheRecordsName() {
        QFETCH(QString, change);
        QFETCH(QString, note);
        ModuleOnPty module(GoodModuleWith({}));
        CheckProgram check(kMarginalPlan);
        const QString csv = check.FilePath("line.csv");
        for (const char* serial : {"SN-1", "SN-2"}) {
            const CheckRun run =
                check.Run({"--port", module.Link(), "--serial", serial, "--csv", csv});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QFile plan(check.PlanPath());
        if (change == "changed") {
            QVERIFY(plan.open(QIODevice::Append));
            plan.write("# AIN1 to be widened\n");
            plan.close();
        } else if (change == "removed") {
            QVERIFY(plan.remove());
        }
        const CheckRun run = RunCheckProgram({"stats", "--results", csv});
        QCOMPARE(run.exitCode, 0);
        const QString ain1 = run.out.split('\n').filter(QRegularExpression("^AIN1 ")).value(0);
        if (note.isEmpty()) {
            QVERIFY2(run.out.contains("limits: " + check.PlanPath()), qPrintable(run.out));
            QVERIFY2(ain1.contains("11.9 .. 12.1"), qPrintable(ain1));
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        } else {
            QVERIFY2(run.err.count("no limits, Cp or Cpk: ") == 1 && run.err.contains(note) &&
                         run.err.contains("--plan FILE"),
                     qPrintable(run.err));
            QVERIFY2(!ain1.contains(".."), qPrintable(ain1));
        }
    }

    void statsRefusesWhatItCannotRead_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no results") << QStringList{"stats"} << "--results";
        QTest::newRow("a missing plan")
            << QStringList{"stats", "--results", "x.csv", "--plan", "/nonexistent/plan.toml"}
            << "plan";
        QTest::newRow("a bad time")
            << QStringList{"stats", "--results", "x.csv", "--since", "yesterday"} << "yesterday";
        QTest::newRow("a missing results file") // a mistyped name, not a line without records
            << QStringList{"stats", "--results", "/nonexistent/line.csv"}
            << "/nonexistent/line.csv: no such file";
        QTest::newRow("a negative count") // not taken as the largest count there is
            << QStringList{"stats", "--results", "x.csv", "--last", "-1"} << "--last";
        // Mended: the table was printed before the folder was refused.
        QTest::newRow("the page into a folder")
            << QStringList{"stats", "--results", "RESULTS", "--html", "FOLDER"}
            << "FOLDER: cannot write this report file (is a folder)";
    }

    // RESULTS stands for a results file of a header alone, FOLDER for a folder.
    void statsRefusesWhatItCannotRead() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString results = dir.filePath("line.csv");
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            rtu::check::CsvHeader(rtu::check::ParsePlanText(kMarginalPlan, "plan.toml")).c_str());
        file.close();
        args.replaceInStrings("RESULTS", results);
        args.replaceInStrings("FOLDER", dir.path());
        message.replace("FOLDER", dir.path());
        const CheckRun run = RunCheckProgram(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out)); // refused before anything is shown
    }

private:
    // One headless Chromium start: the page's screenshot is not blank and shows the charts'
    // colours; the page's text holds the figures. Chromium is installed by the test command.
    // The page's text without its tags.
    static QString PageText(const QString& html) {
        QFile page(html);
        if (!page.open(QIODevice::ReadOnly)) {
            return {};
        }
        QString plain = QString::fromUtf8(page.readAll());
        return plain.remove(QRegularExpression("<[^>]*>"));
    }

    void CheckReportInBrowser(const QString& html, const QStringList& figures) {
        QFile page(html);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        QVERIFY2(!text.contains("<script"), "the report runs no script");
        QVERIFY2(!text.contains("src=\"http") && !text.contains("@import") &&
                     !text.contains("url("),
                 "the report fetches nothing");
        const QString plain = PageText(html);
        for (const QString& figure : figures) {
            QVERIFY2(plain.contains(figure), qPrintable(figure));
        }
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty()) {
            QSKIP("no chromium (scripts/test installs it)");
        }
        QTemporaryDir profile;
        const QString shot = QFileInfo(html).dir().filePath("report.png");
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                 "--user-data-dir=" + profile.path(), "--window-size=1280,1800",
                                 "--screenshot=" + shot, QUrl::fromLocalFile(html).toString()});
        QVERIFY(browser.waitForFinished(kRunTimeoutMs * 2));
        QImage image(shot);
        QVERIFY2(!image.isNull(), qPrintable(browser.readAllStandardError()));
        int ink = 0;
        int red = 0;
        int amber = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                ink += c.lightness() < 200 ? 1 : 0;
                red += c.red() > 170 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
                // the band: amber at a quarter's opacity on white, (253, 233, 200)
                amber += c.red() > 240 && c.green() > 215 && c.green() < 245 && c.blue() > 180 &&
                                 c.blue() < 215
                             ? 1
                             : 0;
            }
        }
        QVERIFY2(ink > 2000, qPrintable(QString::number(ink)));
        QVERIFY2(red > 50, qPrintable(QString::number(red)));     // limits, flags, Cpk cells
        QVERIFY2(amber > 50, qPrintable(QString::number(amber))); // the marginal band
    }
};

int RunCheckStatsTests(int argc, char** argv) {
    CheckStatsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkstats.moc"
