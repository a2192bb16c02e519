// The trend page and the CSV record, offscreen, fed by the virtual module over a pseudo-terminal.
#include "moduleonpty.h"
#include "protocol/statusvalues.h"
#include "record/csvformat.h"
#include "record/csvrecord.h"
#include "ui/commandline.h"
#include "ui/rtutest.h"
#include "ui/trend/trendtab.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>

using namespace rtu;

namespace {

// An upper bound, not a delay: the QTRY macros go on as soon as their condition holds, so a larger
// value costs time only in a failing run.
constexpr int kReplyTimeoutMs = 5000;

// CheckBox3 stays ticked when this returns, so requests keep going out. A test that compares
// counts with the module's has to untick it and wait for the last exchange first.
void OpenAndReadAutomatically(WindowFixture& f, const QString& port) {
    QVERIFY(f.Open(port));
    f.window->CheckBox3->setChecked(true);
}

// An unreadable file gives an empty list, not a failure, so a caller that polls for a number of
// lines simply tries again.
QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    // Text ending in a line break splits into one empty piece too many: "a\r\nb\r\n" gives "a",
    // "b" and "". Dropping the last one makes the size the header plus the rows.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The point comes from the legend's laid-out rectangle, so the plot must have been laid out
// before. A channel without a legend entry gives (-1, -1), which lies outside the plot.
QPoint LegendItemCentre(QCustomPlot* plot, int channel) {
    QCPAbstractLegendItem* item = plot->legend->itemWithPlottable(plot->graph(channel));
    return item ? item->outerRect().center() : QPoint(-1, -1);
}

// A gap in a curve is a point whose value is NaN, so the plain size of the data would count gaps
// as well: five points of which two are NaN give 3.
int NumbersIn(QCPGraph* graph) {
    int n = 0;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        n += std::isnan(it->value) ? 0 : 1;
    }
    return n;
}

} // namespace

// Each slot makes its own module and window, so no samples, ticked boxes or open ports carry over
// from one test, or one data row, to the next.
class TrendTest : public QObject {
    Q_OBJECT

private slots:
    // Replies feed the model and the curves; the legend, the range selector, "auto", pause and
    // the two exports work on what is shown.
    void theTrendPageReadingTheModule() {
        // Declared before the window, hence destroyed after it: the pseudo-terminal is still there
        // while the window goes down.
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        TrendTab* tab = frm.TabSheet3;
        frm.PageControl1->setCurrentWidget(tab);
        OpenAndReadAutomatically(f, module.Link());
        QTRY_VERIFY_WITH_TIMEOUT(frm.Trend().Size() >= 3, kReplyTimeoutMs);

        // The newest sample holds what the module sent last.
        frm.CheckBox3->setChecked(false);
        // Unticking the box does not take back a request already sent. Without this wait the
        // module could have made one reply more than the model holds, and the comparison of the
        // sizes below would be off by one.
        QVERIFY(f.WaitForExchanges()); // the last request's answer has come in
        const auto replies = module.StatusReplies();
        const auto last = ParseStatusValues(replies.back());
        QVERIFY(last);
        // Used to the end of the test as the newest sample, which holds only while automatic
        // reading stays off.
        const auto& newest = frm.Trend().At(frm.Trend().Size() - 1);
        for (std::size_t k = 0; k < newest.values.size(); ++k) {
            QCOMPARE(newest.values[k], last->analog[k]);
        }
        QCOMPARE(frm.Trend().Size(), replies.size());
        // Two numbers are the least that make a line; the exact count is checked on the model
        // above, not on the curves.
        for (int k = 0; k < rtu::kAnalogInputs; ++k) {
            QVERIFY(NumbersIn(tab->Plot->graph(k)) >= 2);
        }
        // The view ends at the newest sample, not at the present moment. The cast to qint64 is
        // needed because QCOMPARE takes two values of the same type.
        const auto [from, to] = tab->ShownSpanMs();
        QCOMPARE(to, frm.Trend().NewestMs());
        QCOMPARE(to - from, qint64(10 * 60 * 1000)); // "10 min" at start

        // A legend entry hides and shows its channel.
        const QPoint entry = LegendItemCentre(tab->Plot, 2);
        // The same point is clicked twice, so the entry of a hidden channel has to keep its place
        // in the legend, or it could not be brought back. Channels 1 and 3 show that the
        // neighbours are left alone.
        QTest::mouseClick(tab->Plot, Qt::LeftButton, {}, entry);
        QVERIFY(!tab->ChannelVisible(2));
        QVERIFY(tab->ChannelVisible(1) && tab->ChannelVisible(3));
        QTest::mouseClick(tab->Plot, Qt::LeftButton, {}, entry);
        QVERIFY(tab->ChannelVisible(2));

        // The value axis follows the range selector unless "auto" is ticked.
        QCOMPARE(tab->Plot->yAxis->range().upper, 20.0);
        // Reading has stopped, so the axis has to follow the selector by itself, without a new
        // reply to set off a redraw.
        frm.ComboBox2->setCurrentIndex(1); // "0-5V"
        QCOMPARE(tab->Plot->yAxis->range().lower, 0.0);
        QCOMPARE(tab->Plot->yAxis->range().upper, 5.0);
        tab->AutoBox->setChecked(true);
        // Both extremes start from a real sample. Starting from 0 would leave the lowest at 0 even
        // when all the values lie above it.
        float lowest = newest.values[0];
        float highest = newest.values[0];
        for (std::size_t i = 0; i < frm.Trend().Size(); ++i) {
            for (float v : frm.Trend().At(i).values) {
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
        QVERIFY(tab->Plot->yAxis->range().lower <= lowest);
        QVERIFY(tab->Plot->yAxis->range().upper >= highest);
        // Keeps "auto" from passing with an axis that merely spans far more than the samples need.
        QVERIFY(tab->Plot->yAxis->range().upper < 25.0);
        tab->AutoBox->setChecked(false);
        // The selector still stands at "0-5V", so unticking "auto" has to bring its limit back.
        QCOMPARE(tab->Plot->yAxis->range().upper, 5.0);

        // The values at the pointer.
        const QRect area = tab->Plot->axisRect()->rect();
        // The model counts milliseconds and the time axis seconds: 1500 ms sits at 1.5. The cast
        // comes before the division, since whole-number division would cut off the fraction and
        // miss the sample's place.
        const double newestX =
            tab->Plot->xAxis->coordToPixel(static_cast<double>(newest.ms) / 1000);
        QTest::mouseMove(tab->Plot, QPoint(static_cast<int>(newestX), area.center().y()));
        QTRY_VERIFY(tab->PointerText().contains("AIN0="));
        // The pointer stands at the newest sample's time, so the text must hold that sample's
        // value, written with three decimals.
        QVERIFY(tab->PointerText().contains(QString::number(newest.values[0], 'f', 3)));

        // The span selector.
        tab->SpanBox->setCurrentText("1 min");
        QCOMPARE(tab->ShownSpanMs().second - tab->ShownSpanMs().first, qint64(60 * 1000));

        // Exports: a PNG of the plot and a CSV of the samples shown.
        QTemporaryDir dir;
        QString asked;
        // Answers the question for a file name in place of the user and tells the two exports
        // apart by their filter. The lambda holds dir by reference, so the exports must be asked
        // for while dir exists.
        tab->SetPathQuestion([&](const QString&, const QString& filter) {
            return dir.filePath(filter.startsWith("PNG") ? "trend.png" : "trend.csv");
        });
        QTest::mouseClick(tab->PngButton, Qt::LeftButton);
        const QImage picture(dir.filePath("trend.png"));
        // A null image means that the file is missing or cannot be decoded; the size then shows
        // that the whole plot was saved at its size on screen.
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), tab->Plot->size());
        // Hidden only after the picture is taken. The CSV leaves out hidden channels, so the
        // header goes from AIN4 straight to AIN6, and the expected values below skip index 5 as
        // well.
        tab->SetChannelVisible(5, false);
        QTest::mouseClick(tab->CsvButton, Qt::LeftButton);
        const QStringList csv = Lines(dir.filePath("trend.csv"));
        QCOMPARE(csv.value(0), QString("time,AIN0,AIN1,AIN2,AIN3,AIN4,AIN6,AIN7"));
        // The header and one line per sample: three samples make four lines. This counts on the
        // whole run fitting into the "1 min" span chosen above, since only the samples shown are
        // exported.
        QCOMPARE(csv.size(), static_cast<int>(frm.Trend().Size()) + 1);
        QVERIFY(csv.last().startsWith(
            QDateTime::fromMSecsSinceEpoch(newest.ms).toString("yyyy-MM-ddTHH:mm:ss.zzz")));
        QStringList expected;
        for (std::size_t k = 0; k < newest.values.size(); ++k) {
            if (k != 5) {
                expected << QString::fromStdString(CsvFloat(newest.values[k]));
            }
        }
        // Cuts off the time, the first field, and compares the rest as text, so the number format
        // and the order of the channels are checked together.
        QCOMPARE(csv.last().section(',', 1), expected.join(','));
    }

    // Paused, the view holds still while replies go on into the model; resumed, it shows the
    // newest again. Dragging the time axis pauses too.
    void pauseHoldsTheView() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        TrendTab* tab = frm.TabSheet3;
        frm.PageControl1->setCurrentWidget(tab);
        OpenAndReadAutomatically(f, module.Link());
        QTRY_VERIFY_WITH_TIMEOUT(frm.Trend().Size() >= 2, kReplyTimeoutMs);

        QTest::mouseClick(tab->PauseButton, Qt::LeftButton);
        QVERIFY(tab->Paused());
        QCOMPARE(tab->PauseButton->text(), QString("继续"));
        const auto held = tab->ShownSpanMs();
        const std::size_t before = frm.Trend().Size();
        // Waits for two more samples, so that the unchanged span below shows a view held still and
        // not merely a lack of new replies.
        QTRY_VERIFY_WITH_TIMEOUT(frm.Trend().Size() >= before + 2, kReplyTimeoutMs);
        QCOMPARE(tab->ShownSpanMs(), held);

        QTest::mouseClick(tab->PauseButton, Qt::LeftButton);
        QVERIFY(!tab->Paused());
        // Checked straight after the click: resuming moves the view to the newest sample itself
        // and does not leave that to the next reply.
        QCOMPARE(tab->ShownSpanMs().second, frm.Trend().NewestMs());

        // A wheel turn over the plot zooms the time axis and holds the view.
        const QPoint centre = tab->Plot->axisRect()->rect().center();
        // An angle of 120 is one notch of a common mouse wheel, turned forward, which zooms in.
        // sendEvent returns once the event is handled, so the checks need no wait.
        QWheelEvent wheel(centre, tab->Plot->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tab->Plot, &wheel);
        QVERIFY(tab->Paused());
        // Still at the starting span of 600000 ms before the turn, so anything shorter shows that
        // the zoom took effect.
        QVERIFY(tab->ShownSpanMs().second - tab->ShownSpanMs().first < 10 * 60 * 1000);
    }

    // The two faults are never combined: the odd values are looked for in the last row, which a
    // bad CRC could leave without values.
    void csvRecordOfTheModule_data() {
        QTest::addColumn<bool>("badCrcEverySecond");
        QTest::addColumn<bool>("oddValues");
        QTest::newRow("good replies") << false << false;
        QTest::newRow("every second reply with a bad CRC") << true << false;
        QTest::newRow("NaN and infinity from the module") << false << true;
    }

    // One row per read-all exchange, as it happens: the values the module sent, "crc" rows
    // without values, NaN and infinities as such; a gap in the curve for each of them.
    void csvRecordOfTheModule() {
        QFETCH(bool, badCrcEverySecond);
        QFETCH(bool, oddValues);
        QStringList options;
        if (badCrcEverySecond) {
            options << "--bad-crc"
                    << "--fault-every"
                    << "2";
        }
        if (oddValues) {
            // Channels 3 and 4 are neighbours, so their fields stand side by side in a row, which
            // the search for ",nan,-inf," at the end relies on.
            options << "--ain"
                    << "3=nan"
                    << "--ain"
                    << "4=-inf";
        }
        ModuleOnPty module(options);
        QTemporaryDir dir;
        // The directory is declared before the window and so outlives it; it is deleted only after
        // the window is gone.
        const QString path = dir.filePath("run.csv");
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QString error;
        // Set before the port is opened, so that the very first exchange is recorded. The loop
        // below pairs line i with reply i - 1 and would be shifted by a missed one.
        frm.SetCsvRecord(OpenCsvRecord(path, error));
        OpenAndReadAutomatically(f, module.Link());
        // The file is read while the record is still open, so rows have to reach it as they
        // happen. Five lines are the header and four rows, enough for two spoiled replies when
        // every second one is bad.
        QTRY_VERIFY_WITH_TIMEOUT(Lines(path).size() >= 5, kReplyTimeoutMs);
        frm.CheckBox3->setChecked(false);
        QVERIFY(f.WaitForExchanges());

        const QStringList lines = Lines(path);
        QCOMPARE(lines[0], QString("time,status,AIN0,AIN1,AIN2,AIN3,AIN4,AIN5,AIN6,AIN7,DI0,DI1,"
                                   "DI2,DI3,DO1,DO2,DO3,DO4"));
        const auto replies = module.StatusReplies();
        QCOMPARE(lines.size(), static_cast<int>(replies.size()) + 1);
        // Milliseconds and an offset from UTC with a colon are both required; a time ending in "Z"
        // or without an offset does not match.
        const QRegularExpression time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            // Time and status, eight analog inputs, four digital inputs and four outputs: 2 + 8 +
            // 4 + 4 = 18. A "crc" row keeps its commas and has as many fields.
            QCOMPARE(fields.size(), 18);
            QVERIFY2(time.match(fields[0]).hasMatch(), qPrintable(fields[0]));
            // The module keeps its replies as made; the fault spoils every second one on the way.
            const auto values = ParseStatusValues(replies[static_cast<std::size_t>(i - 1)]);
            QVERIFY(values);
            if (badCrcEverySecond && i % 2 == 0) {
                QCOMPARE(fields[1], QString("crc"));
                QCOMPARE(fields.mid(2).join(""), QString());
                // A failed exchange still adds a sample to the model, filled with NaN. That keeps
                // the model's index in step with the rows and makes the gap in the curve.
                QVERIFY(std::isnan(frm.Trend().At(static_cast<std::size_t>(i - 1)).values[0]));
                continue;
            }
            QCOMPARE(fields[1], QString("ok"));
            for (int k = 0; k < rtu::kAnalogInputs; ++k) {
                const float sent = values->analog[static_cast<std::size_t>(k)];
                // Only NaN is compared as text. Minus infinity takes the other branch, where
                // toFloat turns "-inf" back into the infinity.
                if (std::isnan(sent)) {
                    QCOMPARE(fields[2 + k], QString("nan"));
                } else {
                    // Read back, the text gives the very float the module sent.
                    QCOMPARE(fields[2 + k].toFloat(), sent);
                }
            }
            QCOMPARE(fields[13], QString(values->outputs[0] == 1 ? "1" : "0"));
        }
        if (badCrcEverySecond) {
            QVERIFY(lines.filter(",crc,").size() >= 2);
        }
        if (oddValues) {
            QVERIFY(lines.last().contains(",nan,-inf,"));
            // Channel 3 was NaN in every reply, so its curve has points but not one number.
            QCOMPARE(NumbersIn(frm.TabSheet3->Plot->graph(3)), 0);
        }
    }
};

// qExec returns the number of failed tests, so 0 means that all passed.
int RunTrendTests(int argc, char** argv) {
    TrendTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trend.moc"
