/*
 * Checks a dial gauge both as a holder of a value and as a picture. The first tests write
 * positions and limits, then look at the stored value, the signals and the tick labels. The later
 * ones render the widget and measure its green or opaque pixels, so no stored reference pictures
 * are needed. Slots ending in _data feed rows to the slot of the same name, and each row gets a
 * gauge of its own. The last test compares what many partial repaints leave on screen with a gauge
 * brought straight to the same state.
 */
#include "renderprobe.h"

#include "ui/instruments/angulargauge.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The pointer is found by this colour alone. Other parts of the dial drawn in it would shift the
// measured centre, and a pointer in a clearly different shade would not be found at all.
const QColor kPointerGreen(0, 128, 0);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // Only watches: the base class returns false, so the event goes on to the widget. Returning
    // true would swallow the paint and leave the gauge undrawn.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Q_OBJECT in a source file needs the moc file included further down; without it the class does
// not link.
class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void startsAtZeroOnZeroToTwenty();
    void positionIsClamped_data();
    void positionIsClamped();
    void rangeChangeMovesPointerAtOnce_data();
    void rangeChangeMovesPointerAtOnce();
    void tickLabels_data();
    void tickLabels();
    void pointerIsDrawnAtPosition_data();
    void pointerIsDrawnAtPosition();
    void dialIsTransparentAndFitted_data();
    void dialIsTransparentAndFitted();
    void shownGaugeMatchesAFreshOne_data();
    void shownGaugeMatchesAFreshOne();
};

// Other tests rest on these defaults: rangeChangeMovesPointerAtOnce, for one, writes 12 without
// setting a maximum first.
void GaugeTest::startsAtZeroOnZeroToTwenty() {
    AngularGauge gauge;
    QCOMPARE(gauge.Position(), 0.0);
    QCOMPARE(gauge.PositionMin(), 0.0);
    QCOMPARE(gauge.PositionMax(), 20.0);
}

void GaugeTest::positionIsClamped_data() {
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("fires");

    QTest::newRow("25 -> 20") << 20.0 << 0.0 << 25.0 << 20.0 << true;
    // Starts at 7, since from 0 the clamped value would equal the old one and no signal would be
    // due; the row "-3 at 0" covers that case.
    QTest::newRow("-3 -> 0") << 20.0 << 7.0 << -3.0 << 0.0 << true;
    QTest::newRow("inside") << 20.0 << 0.0 << 12.5 << 12.5 << true;
    QTest::newRow("upper end exactly") << 20.0 << 0.0 << 20.0 << 20.0 << true;
    QTest::newRow("20 again fires nothing") << 20.0 << 20.0 << 20.0 << 20.0 << false;
    // The signal goes by the clamped value, not the written one: 25 becomes 20, which the gauge
    // already holds, so nothing has changed.
    QTest::newRow("25 at 20 fires nothing") << 20.0 << 20.0 << 25.0 << 20.0 << false;
    QTest::newRow("-3 at 0 fires nothing") << 20.0 << 0.0 << -3.0 << 0.0 << false;
    QTest::newRow("+inf") << 20.0 << 0.0 << kInf << 20.0 << true;
    QTest::newRow("-inf") << 20.0 << 7.0 << -kInf << 0.0 << true;
    // NaN compares false with both limits, so a plain clamp need not stop it. Starting at 7 tells
    // "left alone" apart from "reset to 0".
    QTest::newRow("NaN leaves it") << 20.0 << 7.0 << kNaN << 7.0 << false;
    QTest::newRow("12 on 0..5") << 5.0 << 0.0 << 12.0 << 5.0 << true;
}

void GaugeTest::positionIsClamped() {
    QFETCH(double, max);
    QFETCH(double, start);
    QFETCH(double, written);
    QFETCH(double, expected);
    QFETCH(bool, fires);

    AngularGauge gauge;
    gauge.SetPositionMax(max);
    // Written before the spy is made, so that only the write under test is counted.
    gauge.SetPosition(start);
    QSignalSpy changed(&gauge, &AngularGauge::PositionChanged);
    gauge.SetPosition(written);
    QCOMPARE(gauge.Position(), expected);
    QCOMPARE(changed.count(), fires ? 1 : 0);
}

void GaugeTest::rangeChangeMovesPointerAtOnce_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<QList<QPointF>>("ranges"); // (min, max) written in turn, min first
    QTest::addColumn<double>("expected");

    QTest::newRow("12, max 5") << 12.0 << QList<QPointF>{{0, 5}} << 5.0;
    // The first range brings 12 down to 5, and widening it again does not bring 12 back: the gauge
    // keeps the clamped value, not the one once written.
    QTest::newRow("12, max 5, max 20 again") << 12.0 << QList<QPointF>{{0, 5}, {0, 20}} << 5.0;
    QTest::newRow("12, max 10") << 12.0 << QList<QPointF>{{0, 10}} << 10.0;
    QTest::newRow("3, max 5 leaves it") << 3.0 << QList<QPointF>{{0, 5}} << 3.0;
    // The only row in which the lower limit moves the pointer: a minimum of 3 lifts 1 to 3.
    QTest::newRow("1, min 3") << 1.0 << QList<QPointF>{{3, 20}} << 3.0;
}

void GaugeTest::rangeChangeMovesPointerAtOnce() {
    QFETCH(double, start);
    QFETCH(QList<QPointF>, ranges);
    QFETCH(double, expected);

    AngularGauge gauge;
    gauge.resize(150, 102);
    gauge.SetPosition(start);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    // Installed only once the window is exposed, so that the paints of the first showing are not
    // taken for the repaint that the range change must cause.
    PaintCounter counter;
    gauge.installEventFilter(&counter);
    QSignalSpy changed(&gauge, &AngularGauge::PositionChanged);

    for (const QPointF& range : ranges) {
        gauge.SetPositionMin(range.x());
        gauge.SetPositionMax(range.y());
    }
    QCOMPARE(gauge.Position(), expected);
    QCOMPARE(changed.count(), 0); // the range moves the pointer silently
    // Widgets repaint through the event loop, not inside the setter, hence a wait and not a direct
    // check.
    QTRY_VERIFY(counter.paints > 0);
}

void GaugeTest::tickLabels_data() {
    QTest::addColumn<double>("max");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("0..20") << 20.0 << QStringList{"0",  "2",  "4",  "6",  "8", "10",
                                                  "12", "14", "16", "18", "20"};
    // The eleven labels are half a unit apart, so every other one is a tie: 0.5, 1.5 and 2.5
    // become 1, 2 and 3. Rounding halves to the even number would give 0, 2 and 2.
    QTest::newRow("0..5, halves away from zero")
        << 5.0 << QStringList{"0", "1", "1", "2", "2", "3", "3", "4", "4", "5", "5"};
    QTest::newRow("0..10") << 10.0
                           << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
}

void GaugeTest::tickLabels() {
    QFETCH(double, max);
    QFETCH(QStringList, labels);

    AngularGauge gauge;
    gauge.SetPositionMax(max);
    QCOMPARE(gauge.TickLabels(), labels);
}

void GaugeTest::pointerIsDrawnAtPosition_data() {
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("side"); // -1 left of the hub, 0 above it, +1 right of it

    QTest::newRow("minimum points left") << 0.0 << 20.0 << -1;
    QTest::newRow("middle points up") << 10.0 << 20.0 << 0;
    QTest::newRow("maximum points right") << 20.0 << 20.0 << 1;
    // 12 is clamped to 5, the end of the scale, so the pointer has to lie where the maximum does.
    QTest::newRow("12 on 0..5 points right") << 12.0 << 5.0 << 1;
}

void GaugeTest::pointerIsDrawnAtPosition() {
    QFETCH(double, position);
    QFETCH(double, max);
    QFETCH(int, side);

    AngularGauge gauge;
    gauge.resize(150, 102);
    gauge.SetPositionMax(max);
    // The triangles at the two ends lie along the horizontal line through the centre.
    const QPointF atMin = CentreOfColour(RenderOnTransparent(gauge), kPointerGreen);
    gauge.SetPosition(max);
    const QPointF atMax = CentreOfColour(RenderOnTransparent(gauge), kPointerGreen);
    const double centreX = (atMin.x() + atMax.x()) / 2;
    const double centreY = atMin.y();

    gauge.SetPosition(position);
    const QPointF pointer = CentreOfColour(RenderOnTransparent(gauge), kPointerGreen);
    // A negative point means that no green pixel was found; the distances below would then mean
    // nothing.
    QVERIFY(pointer.x() >= 0);
    const double dx = pointer.x() - centreX;
    const double dy = pointer.y() - centreY;
    const QByteArray where = QString("dx %1 dy %2").arg(dx).arg(dy).toLatin1();
    switch (side) {
    case -1:
        QVERIFY2(dx < -10 && std::abs(dy) < 3, where);
        break;
    case 0:
        // y grows downwards in an image, so a pointer above the hub has a negative dy.
        QVERIFY2(dy < -10 && std::abs(dx) < 3, where);
        break;
    default:
        QVERIFY2(dx > 10 && std::abs(dy) < 3, where);
        break;
    }
}

void GaugeTest::dialIsTransparentAndFitted_data() {
    QTest::addColumn<QSize>("box");
    QTest::addColumn<qreal>("ratio");

    QTest::newRow("gauge 1 box") << QSize(150, 97) << 1.0;
    QTest::newRow("gauge 2 box") << QSize(150, 102) << 1.0;
    QTest::newRow("double density") << QSize(150, 102) << 2.0;
    QTest::newRow("tall box") << QSize(150, 300) << 1.0;
    QTest::newRow("wide box") << QSize(400, 102) << 1.0;
}

// Everything drawn stays inside the box with a margin, the dial is centred, and the face is
// see-through.
void GaugeTest::dialIsTransparentAndFitted() {
    QFETCH(QSize, box);
    QFETCH(qreal, ratio);

    AngularGauge gauge;
    gauge.resize(box);
    const QImage image = RenderOnTransparent(gauge, ratio);
    // The image is counted in device pixels: a box of 150 x 102 at a ratio of 2 gives 300 x 204.
    // The distances below are multiplied by the ratio for the same reason.
    QCOMPARE(image.size(), box * ratio);

    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                // Grows the rectangle by one pixel at a time; uniting with the empty rectangle at
                // the start just gives the first pixel. Faint edge pixels count too, since any
                // alpha above 0 does.
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    QVERIFY(!drawn.isEmpty());
    const int margin = qRound(2 * ratio);
    QVERIFY(image.rect().adjusted(margin, margin, -margin, -margin).contains(drawn));
    const int slack = qRound(3 * ratio);
    const QByteArray where = QString("drawn %1,%2 %3x%4")
                                 .arg(drawn.x())
                                 .arg(drawn.y())
                                 .arg(drawn.width())
                                 .arg(drawn.height())
                                 .toLatin1();
    // Compares the free space on the two sides. QRect::right() is the last column inside, hence
    // the - 1: in 150 columns, drawing from 5 to 143 leaves 5 and 6, a difference of 1.
    QVERIFY2(std::abs(drawn.left() - (image.width() - 1 - drawn.right())) <= slack, where);
    QVERIFY2(std::abs(drawn.top() - (image.height() - 1 - drawn.bottom())) <= slack, where);
    // Between the hub and the scale, away from the pointer at 0, the parent shows through.
    const QPointF pointer = CentreOfColour(image, kPointerGreen);
    // At 0 the pointer lies level with the hub, so its y stands in for the hub's. The spot is a
    // little right of the middle and above that line, clear of the pointer on the left.
    const QPoint inside(qRound(image.width() / 2.0 + 10 * ratio), qRound(pointer.y() - 15 * ratio));
    QCOMPARE(qAlpha(image.pixel(inside)), 0);
    // Using most of the box: a fitted dial, not a fixed-size one.
    QVERIFY(drawn.width() >= image.width() * 0.8 || drawn.height() >= image.height() * 0.8);
}

int RunGaugeTests(int argc, char** argv) {
    GaugeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gauge.moc"

namespace {

// What a shown gauge has on screen (offscreen: its window's backing store), which keeps what
// earlier repaints left where later ones did not reach.
QImage OnScreen(AngularGauge& gauge) {
    // Runs the repaints still waiting, so that the grab shows the gauge after the latest change.
    QApplication::processEvents();
    return gauge.screen()
        ->grabWindow(gauge.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

void GaugeTest::shownGaugeMatchesAFreshOne_data() {
    QTest::addColumn<QList<double>>("positions");
    QTest::addColumn<double>("max");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("otherInk");

    QTest::newRow("pointer moved about")
        << QList<double>{3, 17, 9.5, 0.2, 20, 11} << 20.0 << QSize(150, 102) << false;
    QTest::newRow("range changed") << QList<double>{12, 4} << 5.0 << QSize(150, 102) << false;
    QTest::newRow("resized") << QList<double>{7} << 10.0 << QSize(200, 130) << false;
    QTest::newRow("ink changed") << QList<double>{7} << 20.0 << QSize(150, 102) << true;
}

// The scale is drawn once and only the pointer's place repainted: whatever the gauge went
// through, it shows what a gauge made in its final state shows, with no trace of earlier
// pointers, scales or inks.
void GaugeTest::shownGaugeMatchesAFreshOne() {
    QFETCH(QList<double>, positions);
    QFETCH(double, max);
    QFETCH(QSize, size);
    QFETCH(bool, otherInk);

    auto prepare = [](AngularGauge& gauge) {
        gauge.setAutoFillBackground(true); // a top level of its own needs a ground
        // Both gauges are first shown at this size, so the one with a different final size is
        // resized while on screen in both cases.
        gauge.resize(150, 102);
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    };
    AngularGauge used;
    prepare(used);
    for (const double position : positions) {
        used.SetPosition(position);
        // The picture is dropped; the call is there to get each position painted. Without it the
        // updates would merge into one repaint, and the earlier pointers would never be on screen
        // to leave traces.
        OnScreen(used);
    }
    used.SetPositionMax(max);
    OnScreen(used);
    used.resize(size);
    if (otherInk) {
        QPalette palette = used.palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        used.setPalette(palette);
    }
    const QImage shown = OnScreen(used);

    AngularGauge fresh;
    fresh.SetPositionMax(max);
    // Takes the position the used gauge ended with, not the last one in the row, so that a value
    // clamped on the way is matched. The maximum is set first, so that the position is judged by
    // the final range.
    fresh.SetPosition(used.Position());
    // Set before the first showing, so the fresh gauge draws its scale in the final ink from the
    // start, while the used one has to redraw a scale it already had.
    fresh.setPalette(used.palette());
    prepare(fresh);
    fresh.resize(size);
    const QImage expected = OnScreen(fresh);
    // Every pixel has to match: a single one left from an old pointer fails the row.
    QCOMPARE(shown, expected);
}
