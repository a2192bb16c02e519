/*
 * Checks that SwitchRocker tells writes by code from toggles by the user, and that its drawing
 * follows its state. Changed is expected for both kinds of change, ChangedByUser for mouse and
 * keyboard toggles alone. Tests without focus use a bare switch, while those that depend on focus
 * use RockerWindow and must wait until its window is active before they act. User input is
 * described as a list of action names, which userToggling replays one by one before comparing the
 * signal counts with the final state.
 */
#include "renderprobe.h"

#include "ui/instruments/switchrocker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A switch in an active window, next to an edit that can take the focus away from it.
struct RockerWindow {
    // Declared first because members are constructed in order and the two below take it as their
    // parent. The window deletes both children when it is destroyed.
    QWidget window;
    SwitchRocker* rocker = new SwitchRocker(&window);
    QLineEdit* other = new QLineEdit(&window);

    RockerWindow() {
        rocker->setGeometry(10, 10, 33, 73);
        other->setGeometry(60, 10, 80, 24);
        window.resize(160, 100);
        window.show();
        // Activation is only requested here and may come later, so tests wait for it with
        // qWaitForWindowActive.
        window.activateWindow();
    }
};

// Delivers the key directly to the target, whether or not it has the focus, and lets the caller
// set the auto-repeat flag. sendEvent returns after the event is handled and does not take
// ownership, so a local event is enough.
void SendSpace(QWidget* target, QEvent::Type type, bool autoRepeat) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(target, &event);
}

} // namespace

class RockerTest : public QObject {
    Q_OBJECT
private slots:
    void codeWritesFireOncePerChange_data();
    void codeWritesFireOncePerChange();
    void changeFiresInsideTheWriteWithTheNewValue();
    void userToggling_data();
    void userToggling();
    void pressTakesFocus();
    void drawsItsState_data();
    void drawsItsState();
};

void RockerTest::codeWritesFireOncePerChange_data() {
    QTest::addColumn<QList<bool>>("writes");
    QTest::addColumn<int>("changes");

    QTest::newRow("off when off") << QList<bool>{false} << 0;
    QTest::newRow("on") << QList<bool>{true} << 1;
    QTest::newRow("on, on again") << QList<bool>{true, true} << 1;
    // Each write differs from the state before it, starting from off, which makes three changes;
    // the row above has a repeated write that adds none.
    QTest::newRow("on, off, on") << QList<bool>{true, false, true} << 3;
    QTest::newRow("on, off, off") << QList<bool>{true, false, false} << 2;
}

void RockerTest::codeWritesFireOncePerChange() {
    QFETCH(QList<bool>, writes);
    QFETCH(int, changes);

    SwitchRocker rocker;
    QSignalSpy changed(&rocker, &SwitchRocker::Changed);
    QSignalSpy byUser(&rocker, &SwitchRocker::ChangedByUser);
    for (bool write : writes) {
        rocker.SetActive(write);
    }
    QCOMPARE(changed.count(), changes);
    QCOMPARE(byUser.count(), 0);
    // last() needs a non-empty list, so each row must contain at least one write.
    QCOMPARE(rocker.Active(), writes.last());
}

void RockerTest::changeFiresInsideTheWriteWithTheNewValue() {
    SwitchRocker rocker;
    QList<bool> seen;
    // The connection is direct within one thread, so the lambda runs before SetActive returns.
    // That is why seen can be compared straight after each write, with no event processing.
    connect(&rocker, &SwitchRocker::Changed, &rocker, [&](SwitchRocker* sender) {
        // A failed comparison returns from the lambda alone, which skips recording the value; the
        // test function itself goes on.
        QCOMPARE(sender, &rocker);
        seen << sender->Active();
    });
    rocker.SetActive(true);
    QCOMPARE(seen, QList<bool>{true});
    rocker.SetActive(false);
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    QCOMPARE(seen, (QList<bool>{true, false}));
}

void RockerTest::userToggling_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("toggles");

    QTest::newRow("click") << QStringList{"press", "release"} << 1;
    QTest::newRow("two clicks") << QStringList{"press", "release", "press", "release"} << 2;
    QTest::newRow("released outside") << QStringList{"press", "releaseOutside"} << 0;
    QTest::newRow("release without press") << QStringList{"release"} << 0;
    QTest::newRow("right button") << QStringList{"rightPress", "rightRelease"} << 0;
    // Losing the focus cancels a press in progress, so the later release toggles nothing even
    // though it lands inside the switch.
    QTest::newRow("focus lost before release") << QStringList{"press", "blur", "release"} << 0;
    QTest::newRow("space") << QStringList{"spaceDown", "spaceUp"} << 1;
    // Holding the key counts as one toggle, made by the real release; the auto-repeated releases
    // in between must not add to it.
    QTest::newRow("space held") << QStringList{"spaceDown", "spaceRepeat", "spaceRepeat", "spaceUp"}
                                << 1;
    QTest::newRow("focus lost before space up") << QStringList{"spaceDown", "blur", "spaceUp"} << 0;
    QTest::newRow("space up alone") << QStringList{"spaceUp"} << 0;
    QTest::newRow("enter") << QStringList{"enter"} << 0;
}

void RockerTest::userToggling() {
    QFETCH(QStringList, actions);
    QFETCH(int, toggles);

    RockerWindow fixture;
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    SwitchRocker* rocker = fixture.rocker;
    // The switch needs the focus from the start, or the blur action would take nothing away from
    // it.
    rocker->setFocus();
    QSignalSpy changed(rocker, &SwitchRocker::Changed);
    QSignalSpy byUser(rocker, &SwitchRocker::ChangedByUser);

    const QPoint inside(16, 36);
    // The switch is 33 wide, so x = 100 in its own coordinates lies well to its right.
    const QPoint outside(100, 36);
    for (const QString& action : actions) {
        if (action == "press") {
            QTest::mousePress(rocker, Qt::LeftButton, {}, inside);
        } else if (action == "release") {
            QTest::mouseRelease(rocker, Qt::LeftButton, {}, inside);
        } else if (action == "releaseOutside") {
            QTest::mouseRelease(rocker, Qt::LeftButton, {}, outside);
        } else if (action == "rightPress") {
            QTest::mousePress(rocker, Qt::RightButton, {}, inside);
        } else if (action == "rightRelease") {
            QTest::mouseRelease(rocker, Qt::RightButton, {}, inside);
        } else if (action == "blur") {
            fixture.other->setFocus();
            QVERIFY(!rocker->hasFocus());
        } else if (action == "spaceDown") {
            SendSpace(rocker, QEvent::KeyPress, false);
        } else if (action == "spaceRepeat") {
            // A repeat is replayed as a release followed by a press, both flagged as auto-repeat,
            // which is how a held key can reach a widget.
            SendSpace(rocker, QEvent::KeyRelease, true);
            SendSpace(rocker, QEvent::KeyPress, true);
        } else if (action == "spaceUp") {
            SendSpace(rocker, QEvent::KeyRelease, false);
        } else if (action == "enter") {
            QTest::keyClick(rocker, Qt::Key_Return);
        } else {
            // Catches a misspelt action name, which would otherwise be skipped and could let a row
            // expecting 0 toggles pass.
            QFAIL(qPrintable("unknown action " + action));
        }
    }
    QCOMPARE(changed.count(), toggles);
    QCOMPARE(byUser.count(), toggles);
    // The switch starts off, so an odd number of toggles leaves it on: one click gives on, two
    // clicks give off.
    QCOMPARE(rocker->Active(), toggles % 2 == 1);
}

void RockerTest::pressTakesFocus() {
    RockerWindow fixture;
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    // Puts the focus on the edit first, so that the switch can only have gained it through the
    // press.
    fixture.other->setFocus();
    QTest::mousePress(fixture.rocker, Qt::LeftButton, {}, QPoint(16, 36));
    QVERIFY(fixture.rocker->hasFocus());
}

void RockerTest::drawsItsState_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("lamp");

    QTest::newRow("off") << false << QColor(0, 85, 0);
    QTest::newRow("on") << true << QColor(0, 255, 0);
}

void RockerTest::drawsItsState() {
    QFETCH(bool, active);
    QFETCH(QColor, lamp);

    SwitchRocker rocker;
    rocker.resize(33, 73);
    rocker.SetActive(active);
    const QImage image = RenderOnTransparent(rocker);
    // With tolerance 0 only the exact lamp colour counts, so shades of the body or blended edges
    // do not shift the centre.
    const QPointF lampAt = CentreOfColour(image, lamp, 0);
    QVERIFY(lampAt.x() >= 0);
    QVERIFY(lampAt.y() < image.height() / 4); // near the top edge

    // The two halves are shaded the other way round in the other state.
    SwitchRocker other;
    // Same size as the first switch, so that equal coordinates refer to the same spot in both
    // images.
    other.resize(33, 73);
    other.SetActive(!active);
    const QImage otherImage = RenderOnTransparent(other);
    const int x = image.width() / 2;
    // Integer arithmetic on a height of 73 gives y = 27 here and y = 63 below, one sample in each
    // half. The upper one lies beneath the top quarter, which ends at 18 and holds the lamp's
    // centre.
    const int upper = image.height() * 3 / 8;
    const int lower = image.height() * 7 / 8;
    QVERIFY(image.pixel(x, upper) != otherImage.pixel(x, upper));
    QVERIFY(image.pixel(x, lower) != otherImage.pixel(x, lower));
}

int RunRockerTests(int argc, char** argv) {
    RockerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rocker.moc"
