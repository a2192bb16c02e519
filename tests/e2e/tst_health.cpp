// Whether the module is answering, as the window shows it: the health light, the grey of values
// no answer confirms, and the statistics; the tool offscreen against the virtual module over a
// pseudo-terminal.
#include "link/linkstatistics.h"
#include "moduleonpty.h"
#include "testmain.h"
#include "ui/healthlight.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/rtutest.h"
#include "ui/statisticsdialog.h"
#include "ui/trafficlog.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace rtu;
using namespace rtu::sim;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 5000;
constexpr int kValueColumn = 1;
constexpr int kChannelRows[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18};
const QColor kGrey(128, 128, 128);

const LinkStatistics& Stats(TfrmRTUTest& frm) {
    return frm.LinkStatistics();
}

QString Light(TfrmRTUTest& frm) {
    return frm.HealthIndicator()->Look().text;
}

QColor LightColour(TfrmRTUTest& frm) {
    return frm.HealthIndicator()->Look().colour;
}

// How many of the sixteen value cells and eight value labels are grey.
int GreyValues(TfrmRTUTest& frm) {
    int grey = 0;
    for (const int row : kChannelRows) {
        const QVariant colour = frm.ListView1->item(row, kValueColumn)->data(Qt::ForegroundRole);
        grey += colour.isValid() && colour.value<QBrush>().color() == kGrey;
    }
    for (int k = 1; k <= 8; ++k) {
        grey += frm.TabSheet1->ValueLabel(k)->palette().color(QPalette::WindowText) == kGrey;
    }
    return grey;
}

constexpr int kAllValues = 16 + 8;

// Every line of the traffic log is one of its own kinds: this feature adds none.
bool OnlyTrafficLogLines(TfrmRTUTest& frm) {
    frm.Log().Flush();
    for (const QString& line : frm.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts)) {
        const bool known = line.contains(" 发送：") || line.contains(" 接收：") ||
                           line == "CRC校验失败！" || line.startsWith("AI") ||
                           line.startsWith("DI") || line.startsWith("DO");
        if (!known) {
            qWarning() << "unexpected log line" << line;
            return false;
        }
    }
    return true;
}

// One manual read, waited for until it has ended one way or another.
void ReadOnce(WindowFixture& f) {
    const long ended = f.EndedExchanges();
    f.Click(f.window->BitBtn1);
    QTRY_COMPARE_WITH_TIMEOUT(f.EndedExchanges(), ended + 1, kWaitMs);
}

} // namespace

class HealthEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void cleanAutomaticRun() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(Light(frm).isEmpty());
        QVERIFY(f.Open(module.Link()));
        QVERIFY2(Light(frm).isEmpty(), "no request has gone out yet");
        frm.CheckBox3->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(Stats(frm).answered >= 4, 3 * kWaitMs);
        frm.CheckBox3->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.EndedExchanges(), Stats(frm).sent, kWaitMs);

        const LinkStatistics& s = Stats(frm);
        QCOMPARE(s.answered, s.sent);
        QCOMPARE(static_cast<long>(module.StatusReplies().size()), s.sent);
        QVERIFY(s.lastGoodAnswer.has_value());
        QCOMPARE(Light(frm), QString("正常"));
        QVERIFY(LightColour(frm).green() > 2 * LightColour(frm).red());
        QCOMPARE(GreyValues(frm), 0);
        QVERIFY(frm.HealthIndicator()->toolTip().contains(QString("正常应答：%1").arg(s.answered)));
        QVERIFY(OnlyTrafficLogLines(frm));
    }

    void faultyReplies_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("light");
        QTest::addColumn<bool>("red"); // else amber
        QTest::addColumn<int>("greyValues");
        QTest::newRow("dropped") << "drop"
                                 << "无应答" << true << kAllValues;
        QTest::newRow("corrupted") << "crc"
                                   << "CRC错误" << false << 0;
        QTest::newRow("exception 02") << "exception"
                                      << "异常 02" << false << 0;
    }
    // Every second reply is faulty: clean, faulty, clean.
    void faultyReplies() {
        QFETCH(QString, fault);
        QFETCH(QString, light);
        QFETCH(bool, red);
        QFETCH(int, greyValues);
        const QMap<QString, QStringList> faultOptions{
            {"drop", {"--drop"}}, {"crc", {"--bad-crc"}}, {"exception", {"--exception", "2"}}};
        ModuleOnPty module(faultOptions[fault] + QStringList{"--fault-every", "2"});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));

        ReadOnce(f);
        QCOMPARE(Light(frm), QString("正常"));
        const QString tableAfterClean = frm.ListView1->item(1, kValueColumn)->text();

        ReadOnce(f);
        const LinkStatistics& s = Stats(frm);
        QCOMPARE(s.sent, 2L);
        QCOMPARE(s.answered, 1L);
        QCOMPARE(s.noAnswers, fault == "drop" ? 1L : 0L);
        QCOMPARE(s.crcFailures, fault == "crc" ? 1L : 0L);
        QCOMPARE(s.exceptions, fault == "exception" ? 1L : 0L);
        QCOMPARE(s.otherAnswers, 0L);
        QCOMPARE(Light(frm), light);
        const QColor colour = LightColour(frm);
        QCOMPARE(colour.red() > 2 * colour.green(), red);
        QCOMPARE(GreyValues(frm), greyValues);
        // The gauges keep their values; the list keeps the last good one.
        QCOMPARE(frm.ListView1->item(1, kValueColumn)->text(), tableAfterClean);

        ReadOnce(f);
        QCOMPARE(Stats(frm).answered, 2L);
        QCOMPARE(Light(frm), QString("正常"));
        QCOMPARE(GreyValues(frm), 0);
        QVERIFY(OnlyTrafficLogLines(frm));
    }

    // Automatic reading asks again every 500 ms, before a dropped read's deadline has passed:
    // the dropped reply counts as unanswered while the reading goes on, not only once the
    // next reply is lost or the reading stops, and each dropped reply counts once.
    void droppedRepliesDuringAutomaticReading() {
        ModuleOnPty module({"--drop", "--fault-every", "4"});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        frm.CheckBox3->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(Stats(frm).noAnswers, 1L, 3 * kWaitMs);
        QVERIFY2(module.Exchanges().size() < 8, "seen before the next reply is dropped");
        QTRY_VERIFY_WITH_TIMEOUT(Stats(frm).sent >= 9, 3 * kWaitMs);
        frm.CheckBox3->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.EndedExchanges(), Stats(frm).sent, kWaitMs);
        long dropped = 0;
        for (const Exchange& e : module.Exchanges()) {
            dropped += !e.answer.reply.empty() && e.delivery.steps.empty();
        }
        QVERIFY(dropped >= 2);
        QCOMPARE(Stats(frm).noAnswers, dropped);
        QCOMPARE(Stats(frm).answered, Stats(frm).sent - dropped);
    }

    // A relay command whose echo never comes: unanswered, but the values stay black.
    void relayAnswerDropped() {
        ModuleOnPty module({"--drop", "--fault-every", "2"});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        ReadOnce(f);

        f.Click(frm.Button3);
        QTRY_COMPARE_WITH_TIMEOUT(f.EndedExchanges(), 2L, kWaitMs);
        QCOMPARE(Stats(frm).noAnswers, 1L);
        QCOMPARE(Light(frm), QString("无应答"));
        QCOMPARE(GreyValues(frm), 0);
        QCOMPARE(module.Server().Relays()[0], std::uint16_t{1}); // the module acted all the same
    }

    // At 1200 baud a reply takes 442 ms, sent a byte at a time, while automatic reading asks
    // every 500 ms: every request is answered, none is taken for lost.
    void slowLineByteByByte() {
        ModuleOnPty module({"--byte-by-byte", "--baud", "1200"});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        frm.ComboBox1->setCurrentText("1200");
        QVERIFY(f.Open(module.Link()));
        frm.CheckBox3->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(Stats(frm).sent >= 4, 3 * kWaitMs);
        frm.CheckBox3->setChecked(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.EndedExchanges(), Stats(frm).sent, kWaitMs);
        const LinkStatistics& s = Stats(frm);
        QCOMPARE(s.noAnswers, 0L);
        QCOMPARE(s.crcFailures, 0L);
        QCOMPARE(s.answered, s.sent);
        QCOMPARE(Light(frm), QString("正常"));
    }

    void reopenResetsTheCounts() {
        ModuleOnPty module({"--drop", "--fault-every", "2"});
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        ReadOnce(f);
        ReadOnce(f);
        QCOMPARE(Stats(frm).sent, 2L);
        QCOMPARE(Light(frm), QString("无应答"));

        QTest::mouseClick(frm.Button1, Qt::LeftButton);
        const LinkStatistics& s = Stats(frm);
        QCOMPARE(s.sent + f.EndedExchanges(), 0L);
        QVERIFY(!s.lastGoodAnswer);
        QVERIFY(Light(frm).isEmpty());
        QVERIFY(frm.HealthIndicator()->toolTip().contains("发送请求：0"));

        ReadOnce(f);
        QCOMPARE(Stats(frm).sent, 1L);
        QCOMPARE(Stats(frm).answered, 1L);
        QCOMPARE(Light(frm), QString("正常"));
    }

    // Mended: with automatic reading, a module whose port vanished raised the error box while
    // the light still said "正常", and the light turned red only once OK was pressed. The light
    // shows the loss as the box appears.
    void lostPortShowsOnTheLightBeforeTheErrorBox() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        frm.CheckBox3->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(Stats(frm).answered >= 2, 3 * kWaitMs);
        QCOMPARE(Light(frm), QString("正常"));

        // Looks at the light the moment the box is up, then closes the box.
        QString boxText;
        QString lightAtBox;
        QColor colourAtBox;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !boxText.isEmpty()) {
                return;
            }
            boxText = box->text();
            lightAtBox = Light(frm);
            colourAtBox = LightColour(frm);
            box->button(QMessageBox::Ok)->click();
        });
        look.start(std::chrono::milliseconds(5));
        module.Remove();
        QTRY_VERIFY_WITH_TIMEOUT(!boxText.isEmpty(), kWaitMs);
        frm.CheckBox3->setChecked(false);
        QVERIFY2(boxText.startsWith("Unable to"), qPrintable(boxText));
        QCOMPARE(lightAtBox, QString("已断开"));
        QVERIFY(colourAtBox.red() > 2 * colourAtBox.green());
        QCOMPARE(Light(frm), QString("已断开"));
        QCOMPARE(f.EndedExchanges(), Stats(frm).sent); // nothing is left waiting for the lost port
        QVERIFY(OnlyTrafficLogLines(frm));
    }

    void statisticsDialogAndItsReset() {
        ModuleOnPty module;
        WindowFixture f;
        TfrmRTUTest& frm = *f.window;
        QVERIFY(f.Open(module.Link()));
        StatisticsDialog* dialog = frm.StatisticsWindow();
        QVERIFY(!dialog->isVisible());
        QTest::mouseDClick(frm.HealthIndicator(), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("通讯统计"));
        QCOMPARE(dialog->Values().first(), QString("0"));
        QCOMPARE(dialog->Values().last(), QString("—"));

        ReadOnce(f); // the open dialog follows
        QCOMPARE(dialog->Values().mid(0, 6), (QStringList{"1", "1", "0", "0", "0", "0"}));
        QVERIFY(dialog->Values().last() != "—");

        QTest::mouseClick(dialog->ResetButton(), Qt::LeftButton);
        QCOMPARE(dialog->Values(), (QStringList{"0", "0", "0", "0", "0", "0", "—"}));
        QCOMPARE(Light(frm), QString("正常")); // zeroing the counts leaves the light
        dialog->close();
    }
};

int main(int argc, char** argv) {
    return RunTests<QApplication>(argc, argv, {RunTestClass<HealthEndToEndTest>});
}

#include "tst_health.moc"
