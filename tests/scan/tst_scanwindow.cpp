// The window's scan dialog, offscreen, against the virtual module: it finds the module on a
// thread of its own, pauses the window's reading and gives the port back as it was, fills the
// window's fields on "使用", stops at once on "停止", and logs its traffic only when asked.
#include "moduleonpty.h"
#include "testmain.h"
#include "ui/scandialog.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kScanTimeoutMs = 30000;

// Ticks only `keep` in a list of check boxes.
void Choose(QListWidget* list, const QString& keep) {
    for (int k = 0; k < list->count(); ++k) {
        list->item(k)->setCheckState(list->item(k)->text() == keep ? Qt::Checked : Qt::Unchecked);
    }
}

ScanDialog* OpenScan(WindowFixture& f, int first, int last) {
    f.window->ScanBusClick();
    ScanDialog* dialog = f.window->ScanWindow();
    Choose(dialog->Rates(), "9600");
    Choose(dialog->Formats(), "8N1");
    dialog->FirstAddress()->setValue(first);
    dialog->LastAddress()->setValue(last);
    dialog->Allowance()->setValue(200); // a loaded test machine
    return dialog;
}

} // namespace

class TestScanWindow : public QObject {
    Q_OBJECT

private slots:
    void findsUsesAndGivesThePortBack();
    void trafficOnlyWhenTicked();
    void stopInTheMiddle();
    void windowClosedDuringAScan();
};

void TestScanWindow::findsUsesAndGivesThePortBack() {
    WindowFixture f;
    ModuleOnPty module({"--still", "--address", "4"});
    QVERIFY(f.Open(module.Link()));
    f.window->CheckBox3->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!module.Exchanges().empty(), 10000); // automatic reading runs
    ScanDialog* dialog = OpenScan(f, 1, 6);
    QVERIFY(dialog->isVisible());
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    QVERIFY(dialog->Running());
    QVERIFY(!f.window->Timer2->isActive()); // paused while the scan has the port
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), kScanTimeoutMs);
    QCOMPARE(dialog->Findings()->rowCount(), 1);
    QCOMPARE(dialog->Findings()->item(0, 0)->text(), QString("9600"));
    QCOMPARE(dialog->Findings()->item(0, 1)->text(), QString("8N1"));
    QCOMPARE(dialog->Findings()->item(0, 2)->text(), QString("4"));
    QCOMPARE(dialog->Findings()->item(0, 3)->text(), QString("模块"));
    QVERIFY(dialog->Findings()->item(0, 4)->text().startsWith("AIN0 2.000"));
    QVERIFY(dialog->Status()->text().startsWith("找到模块"));
    // The bar ends full once the module is found, not at the share of candidates asked.
    QCOMPARE(dialog->Progress()->value(), dialog->Progress()->maximum());
    QCOMPARE(dialog->Progress()->text(), QString("找到模块"));
    // The window has its port and its automatic reading back, as they were.
    QVERIFY(f.window->Timer2->isActive());
    QVERIFY(f.window->CheckBox3->isChecked());
    QVERIFY(f.window->StatusPanelText(1).contains("打开成功"));
    // No scan traffic in the log unless asked for.
    QVERIFY(f.LogLines().filter("扫描").isEmpty());

    f.window->ComboBox1->setCurrentText("19200");
    f.window->edmodaddr->setText("9");
    QTest::mouseClick(dialog->UseButton(), Qt::LeftButton);
    QCOMPARE(f.window->ComboBox1->currentText(), QString("9600"));
    QCOMPARE(f.window->ComboBox6->currentText(), QString("8N1"));
    QCOMPARE(f.window->edmodaddr->text(), QString("4"));
    if (const QByteArray path = qgetenv("KTW5093_SCAN_SCREENSHOT"); !path.isEmpty()) {
        dialog->grab().save(QString::fromLocal8Bit(path));
    }
    dialog->close();
}

void TestScanWindow::trafficOnlyWhenTicked() {
    WindowFixture f;
    ModuleOnPty module({"--still", "--address", "2"});
    ScanDialog* dialog = OpenScan(f, 1, 2);
    f.window->Edit1->setText(module.Link());
    f.window->ScanBusClick(); // takes the port's name
    dialog->ShowTraffic()->setChecked(true);
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), kScanTimeoutMs);
    QCOMPARE(dialog->Findings()->rowCount(), 1);
    QTRY_VERIFY(f.LogLines().filter("扫描接收: 02 03 30").size() == 1);
    QVERIFY(f.LogLines().filter("扫描发送: 01 03 00 00 00 18").size() == 1);
    // The port was closed before the scan and stays closed.
    QVERIFY(!f.window->StatusPanelText(1).contains("打开成功"));
    dialog->close();
}

void TestScanWindow::stopInTheMiddle() {
    WindowFixture f;
    ModuleOnPty module({"--still", "--address", "200"});
    QVERIFY(f.Open(module.Link()));
    ScanDialog* dialog = OpenScan(f, 1, 247);
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(module.Counters().otherAddress >= 3, kScanTimeoutMs);
    QTRY_VERIFY(dialog->Status()->text().startsWith("正在尝试"));
    // The candidates asked beside the share, which stays at 0 % for minutes on a long scan.
    const QString bar = dialog->Progress()->text();
    QVERIFY2(QRegularExpression("^\\d+/247（\\d+%）$").match(bar).hasMatch(), qPrintable(bar));
    QTest::mouseClick(dialog->StopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Running(), 10000);
    const QRegularExpression stopped("^扫描已停止：(\\d+)/247 个候选");
    const auto match = stopped.match(dialog->Status()->text());
    QVERIFY2(match.hasMatch(), qPrintable(dialog->Status()->text()));
    const int asked = match.captured(1).toInt();
    QVERIFY(asked >= 3 && asked < 200);
    QCOMPARE(dialog->Progress()->text(), QString("已停止 %1/247").arg(asked));
    QCOMPARE(dialog->Findings()->rowCount(), 0);
    // Every request had its answer time before the scan let go of the port: the module has
    // heard exactly those, and nothing more comes (the window reads nothing on its own here).
    QTRY_COMPARE(module.Counters().otherAddress, static_cast<long>(asked));
    QVERIFY(f.window->Timer2->isActive());
    QVERIFY(f.window->StatusPanelText(1).contains("打开成功"));
    dialog->close();
}

// The window goes (SIGTERM, the session ends) while its port is the scan's: the scan stops and
// its thread is gone before the port is destroyed.
void TestScanWindow::windowClosedDuringAScan() {
    WindowFixture f;
    ModuleOnPty module({"--still", "--address", "200"});
    QVERIFY(f.Open(module.Link()));
    ScanDialog* dialog = OpenScan(f, 1, 247);
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(module.Counters().otherAddress >= 2, kScanTimeoutMs);
    f.window.reset();
    const long heard = module.Counters().otherAddress;
    QVERIFY(heard < 200);
}

int main(int argc, char** argv) {
    return RunTests<QApplication>(argc, argv, {RunTestClass<TestScanWindow>});
}

#include "tst_scanwindow.moc"
