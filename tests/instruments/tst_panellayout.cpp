/*
 * Checks InstrumentPanel as a whole: where its controls stand, what they say, how they start and
 * how a range choice reaches the gauges. Widgets are looked up by object name in the layout tests,
 * while the other tests use the panel's numbered accessors, which count from 1. Matching object
 * names in startState ties the two ways together. Each test builds its own panel and never shows
 * it, so the geometry read back is what construction left. ApplyRange is the one panel operation
 * driven here, and its effect is read from the gauges and their value labels.
 */
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/ledround.h"
#include "ui/instruments/switchrocker.h"

#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class PanelLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void controlsStandAtTheirPlaces_data();
    void controlsStandAtTheirPlaces();
    void captions_data();
    void captions();
    void startState();
    void rockersTakeFocusInOrder();
    void applyRange_data();
    void applyRange();
};

// Places are relative to the control's parent, so rockers and lamps are measured from the corner
// of their group box and gauges from that of the panel.
void PanelLayoutTest::controlsStandAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName"); // empty: the panel itself
    QTest::addColumn<QRect>("place");

    QTest::newRow("GroupBox5") << "GroupBox5"
                               << "" << QRect(0, 8, 305, 177);
    QTest::newRow("GroupBox6") << "GroupBox6"
                               << "" << QRect(304, 9, 313, 176);
    const int rockerLefts[] = {32, 93, 154, 216};
    const int ledLefts[] = {38, 95, 154, 217};
    // The arrays count from 0 and the object names from 1: i = 0 gives iSwitchRocker1 at x 32 and
    // iLedRound1 at x 38.
    for (int i = 0; i < 4; ++i) {
        const QString rocker = QString("iSwitchRocker%1").arg(i + 1);
        QTest::newRow(qPrintable(rocker))
            << rocker << "GroupBox5" << QRect(rockerLefts[i], 32, 33, 73);
        const QString led = QString("iLedRound%1").arg(i + 1);
        QTest::newRow(qPrintable(led)) << led << "GroupBox6" << QRect(ledLefts[i], 62, 35, 35);
    }
    // In order of gauge number, two rows of four. Heights differ between gauges (97, 102 and 95),
    // so the entries cannot be computed from a common step.
    const QRect gauges[] = {{24, 188, 150, 97},   {168, 184, 150, 102}, {312, 184, 150, 102},
                            {456, 184, 150, 102}, {26, 314, 150, 102},  {168, 314, 150, 95},
                            {312, 314, 150, 95},  {456, 314, 150, 102}};
    for (int k = 0; k < 8; ++k) {
        const QString gauge = QString("iAngularGauge%1").arg(k + 1);
        QTest::newRow(qPrintable(gauge)) << gauge << "" << gauges[k];
    }
}

void PanelLayoutTest::controlsStandAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, place);

    InstrumentPanel panel;
    // The search covers all descendants, so finding the control does not show which box holds it;
    // the parent is compared separately. A missing name gives a null pointer, caught before it is
    // used.
    auto* control = panel.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), place);
}

void PanelLayoutTest::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label3") << "Label3"
                            << "GroupBox5" << QPoint(32, 120) << "DO1";
    QTest::newRow("Label4") << "Label4"
                            << "GroupBox5" << QPoint(93, 120) << "DO2";
    QTest::newRow("Label5") << "Label5"
                            << "GroupBox5" << QPoint(154, 120) << "DO3";
    QTest::newRow("Label6") << "Label6"
                            << "GroupBox5" << QPoint(216, 120) << "DO4";
    // The blank at the end belongs to the expected text, and the comparison is exact.
    QTest::newRow("Label7") << "Label7"
                            << "GroupBox6" << QPoint(42, 120) << "DI0 ";
    QTest::newRow("Label8") << "Label8"
                            << "GroupBox6" << QPoint(103, 120) << "DI1";
    QTest::newRow("Label9") << "Label9"
                            << "GroupBox6" << QPoint(164, 120) << "DI2";
    QTest::newRow("Label10") << "Label10"
                             << "GroupBox6" << QPoint(226, 120) << "DI3";
    QTest::newRow("Label11") << "Label11"
                             << "" << QPoint(81, 277) << "AIN0 ";
    QTest::newRow("Label12") << "Label12"
                             << "" << QPoint(226, 277) << "AIN1";
    QTest::newRow("Label13") << "Label13"
                             << "" << QPoint(371, 277) << "AIN2 ";
    QTest::newRow("Label14") << "Label14"
                             << "" << QPoint(516, 277) << "AIN3";
    QTest::newRow("Label15") << "Label15"
                             << "" << QPoint(82, 406) << "AIN4";
    QTest::newRow("Label16") << "Label16"
                             << "" << QPoint(227, 406) << "AIN5";
    QTest::newRow("Label17") << "Label17"
                             << "" << QPoint(372, 406) << "AIN6";
    QTest::newRow("Label18") << "Label18"
                             << "" << QPoint(517, 406) << "AIN7";
    // Value labels below the gauges, again in gauge order. They are numbered on from the captions:
    // j = 0 is Label19 and j = 7 is Label26.
    const QPoint values[] = {{83, 294}, {228, 294}, {376, 294}, {520, 294},
                             {86, 422}, {230, 422}, {376, 422}, {520, 422}};
    for (int j = 0; j < 8; ++j) {
        const QString name = QString("Label%1").arg(19 + j);
        QTest::newRow(qPrintable(name)) << name << "" << values[j] << "0.0    ";
    }
}

void PanelLayoutTest::captions() {
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QPoint, at);
    QFETCH(QString, text);

    InstrumentPanel panel;
    auto* label = panel.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->parentWidget()->objectName(), parentName);
    // Only the position is fixed for a label; its width is checked against the text, since that
    // depends on the font.
    QCOMPARE(label->pos(), at);
    QCOMPARE(label->text(), text);
    // The whole caption fits, trailing blanks included.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
}

void PanelLayoutTest::startState() {
    InstrumentPanel panel;
    // A signal fired inside the constructor reaches no one: nothing can be connected before it
    // returns. What a listener can see is a change left for later (a zero timer, a queued call),
    // which would reach the window once it has connected the switches; none may come.
    QList<QSignalSpy*> spies;
    for (int i = 1; i <= 4; ++i) {
        // QSignalSpy is a QObject and cannot be copied, so the list holds pointers, which are
        // deleted at the end of the test.
        spies << new QSignalSpy(panel.Rocker(i), &SwitchRocker::Changed);
    }
    // Gives queued calls and timers that are already due the chance to run before the counts are
    // read.
    QCoreApplication::processEvents();

    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(panel.Gauge(k)->objectName(), QString("iAngularGauge%1").arg(k));
        QCOMPARE(panel.Gauge(k)->Position(), 0.0);
        QCOMPARE(panel.Gauge(k)->PositionMin(), 0.0);
        QCOMPARE(panel.Gauge(k)->PositionMax(), 20.0);
        QLabel* value = panel.ValueLabel(k);
        // Links each gauge to its value label: gauge 1 belongs with Label19 and gauge 8 with
        // Label26.
        QCOMPARE(value->objectName(), QString("Label%1").arg(18 + k));
        QCOMPARE(value->text(), QString("0.0    "));
        QCOMPARE(value->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        // A font sized in points reports a pixel size of -1, so this also requires the size to be
        // set in pixels.
        QCOMPARE(value->font().pixelSize(), 13);
    }
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(panel.Led(i)->objectName(), QString("iLedRound%1").arg(i));
        QVERIFY(!panel.Led(i)->Active());
        QCOMPARE(panel.Rocker(i)->objectName(), QString("iSwitchRocker%1").arg(i));
        QVERIFY(!panel.Rocker(i)->Active());
    }
    for (QSignalSpy* spy : spies) {
        QCOMPARE(spy->count(), 0);
    }
    qDeleteAll(spies);
    QCOMPARE(panel.findChild<QGroupBox*>("GroupBox5")->title(), QString("开关量输出控制"));
    QCOMPARE(panel.findChild<QGroupBox*>("GroupBox6")->title(), QString("开关量输入显示"));
}

// Compares the neighbouring pairs 1-2, 2-3 and 3-4, which is why the loop stops before 4.
void PanelLayoutTest::rockersTakeFocusInOrder() {
    InstrumentPanel panel;
    for (int i = 1; i < 4; ++i) {
        QWidget* next = panel.Rocker(i)->nextInFocusChain();
        // The focus chain also links widgets that take no focus, such as labels. They are stepped
        // over to reach the next one that does.
        while (next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next, panel.Rocker(i + 1));
    }
}

// Each row lists the indices applied one after another. Index 0 and 3 give a maximum of 20, 1
// gives 5 and 2 gives 10; an index outside 0..3 leaves the range as it was.
void PanelLayoutTest::applyRange_data() {
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("position"); // every gauge stood at 12 before

    QTest::newRow("0-5V") << QList<int>{1} << 5.0 << 5.0;
    // The first index pulls 12 down to 5, and the wider range that follows does not restore it.
    QTest::newRow("0-5V, then 0-20mA") << QList<int>{1, 0} << 20.0 << 5.0;
    QTest::newRow("0-10V") << QList<int>{2} << 10.0 << 10.0;
    QTest::newRow("0-20V first") << QList<int>{3} << 20.0 << 12.0;
    QTest::newRow("0-20mA first") << QList<int>{0} << 20.0 << 12.0;
    QTest::newRow("nothing selected") << QList<int>{-1} << 20.0 << 12.0;
    // Shows that -1 keeps the current range and does not fall back to the initial 20.
    QTest::newRow("0-5V, then nothing selected") << QList<int>{1, -1} << 5.0 << 5.0;
    // The valid indices end at 3, so 4 is the first one past them.
    QTest::newRow("past the items") << QList<int>{4} << 20.0 << 12.0;
}

void PanelLayoutTest::applyRange() {
    QFETCH(QList<int>, indices);
    QFETCH(double, max);
    QFETCH(double, position);

    InstrumentPanel panel;
    QList<QSignalSpy*> spies;
    for (int k = 1; k <= 8; ++k) {
        // 12 fits the initial 0..20 range and lies above the maxima 5 and 10, so a narrower range
        // visibly moves it. The spy is created after this write, which therefore is not counted.
        panel.Gauge(k)->SetPosition(12.0);
        // Differs from the initial label text, so either a reset or a rewrite by ApplyRange would
        // be noticed.
        panel.ValueLabel(k)->setText("12.00");
        spies << new QSignalSpy(panel.Gauge(k), &AngularGauge::PositionChanged);
    }
    for (int index : indices) {
        panel.ApplyRange(index);
    }
    for (int k = 1; k <= 8; ++k) {
        QCOMPARE(panel.Gauge(k)->PositionMin(), 0.0);
        QCOMPARE(panel.Gauge(k)->PositionMax(), max);
        QCOMPARE(panel.Gauge(k)->Position(), position);
        QCOMPARE(panel.ValueLabel(k)->text(), QString("12.00")); // until the next reply
        // The pointer may have moved from 12 to 5, yet no PositionChanged is expected, as the
        // range moves it silently. Spies are stored from index 0, gauges are numbered from 1.
        QCOMPARE(spies.at(k - 1)->count(), 0);
    }
    qDeleteAll(spies);
}

int RunPanelLayoutTests(int argc, char** argv) {
    PanelLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panellayout.moc"
