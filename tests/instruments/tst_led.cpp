/*
 * Checks that LedRound shows its state, by writing a sequence of states and then sampling single
 * pixels of the rendered 35 x 35 lamp.
 */
#include "renderprobe.h"

#include "ui/instruments/ledround.h"

#include <QTest>

class LedTest : public QObject {
    Q_OBJECT
private slots:
    void drawsItsState_data();
    void drawsItsState();
};

void LedTest::drawsItsState_data() {
    QTest::addColumn<QList<bool>>("writes");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("lamp");

    const QColor bright(0, 255, 0);
    const QColor dim(0, 85, 0);
    // With no writes the loop does nothing, so this row tests the state a new lamp starts in.
    QTest::newRow("dark at start") << QList<bool>{} << false << dim;
    QTest::newRow("lit") << QList<bool>{true} << true << bright;
    QTest::newRow("lit, then dark") << QList<bool>{true, false} << false << dim;
    // A second true must leave the lamp lit, which tells setting from toggling.
    QTest::newRow("lit twice") << QList<bool>{true, true} << true << bright;
}

void LedTest::drawsItsState() {
    QFETCH(QList<bool>, writes);
    QFETCH(bool, active);
    QFETCH(QColor, lamp);

    LedRound led;
    led.resize(35, 35);
    for (bool write : writes) {
        led.SetActive(write);
    }
    QCOMPARE(led.Active(), active);

    const QImage image = RenderOnTransparent(led);
    // The middle of the lamp, below the highlight, shows the plain colour.
    QCOMPARE(image.pixelColor(17, 19).rgb(), lamp.rgb());
    // Round, on a transparent background.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // Opposite corners lie outside the circle, so any square background would show here.
    QCOMPARE(qAlpha(image.pixel(34, 34)), 0);
    // A highlight towards the upper left, brighter than the lamp.
    const QColor spot = image.pixelColor(13, 11);
    // Both lamp colours have red and blue at 0, so a whitish spot must exceed 40 in each. Green is
    // left out because the lit lamp already has it at 255.
    QVERIFY(spot.red() > lamp.red() + 40 && spot.blue() > lamp.blue() + 40);
}

int RunLedTests(int argc, char** argv) {
    LedTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_led.moc"
