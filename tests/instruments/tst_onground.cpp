// A gauge, a lamp and a value label inside a window paint themselves opaque over a kept copy of
// what lies beneath them: what the window shows must stay what it would show had everything beneath
// been painted again, and a pointer move or a switch must not repaint what lies beneath.
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/groundedlabel.h"
#include "ui/instruments/ledround.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <functional>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A window with a coloured ground and a framed box; in the box a label beneath the gauge, the
// gauge and a lamp, a caption over the gauge's foot and the value below it, overlapping the
// caption by a pixel or two, as on the instrument panel.
struct Scene {
    QWidget window;
    QFrame* box = new QFrame(&window);
    QLabel* beneath = new QLabel(QStringLiteral("beneath"), box);
    AngularGauge* gauge = new AngularGauge(box);
    LedRound* lamp = new LedRound(box);
    QLabel* caption = new QLabel(QStringLiteral("AIN0"), box);
    GroundedLabel* value = new GroundedLabel(QStringLiteral("0.0    "), box);

    Scene() {
        SetGround(QColor(200, 210, 220));
        window.resize(260, 180);
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        box->setGeometry(10, 10, 240, 160);
        beneath->setGeometry(12, 12, 80, 20);
        gauge->setGeometry(20, 20, 150, 102);
        lamp->setGeometry(180, 30, 35, 35);
        caption->move(80, 112);
        value->move(82, 112 + caption->sizeHint().height() - 2);
    }

    void SetGround(const QColor& colour) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, colour);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }

    bool Show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // What the window shows once the repaints asked so far are done. (The repaint of a change
    // beneath that comes together with an instrument's own one is not told apart from it; in the
    // window nothing beneath changes that way.)
    QImage OnScreen() {
        QTest::qWait(10); // updates may wait for the window's next frame
        QApplication::processEvents();
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

class OnGroundTest : public QObject {
    Q_OBJECT
private slots:
    void showsWhatAFreshWindowShows_data();
    void showsWhatAFreshWindowShows();
    void ownRepaintLeavesTheGroundAlone();
};

using Change = std::function<void(Scene&)>;

void OnGroundTest::showsWhatAFreshWindowShows_data() {
    QTest::addColumn<Change>("change");

    QTest::newRow("nothing else") << Change([](Scene&) {});
    QTest::newRow("ground recoloured")
        << Change([](Scene& s) { s.SetGround(QColor(240, 200, 160)); });
    QTest::newRow("box filled") << Change([](Scene& s) {
        s.box->setBackgroundRole(QPalette::Base);
        s.box->setAutoFillBackground(true);
    });
    QTest::newRow("label beneath changed")
        << Change([](Scene& s) { s.beneath->setText(QStringLiteral("changed beneath")); });
    QTest::newRow("moved in the box") << Change([](Scene& s) {
        s.gauge->move(40, 30);
        s.lamp->move(195, 90);
        s.value->move(s.value->pos() + QPoint(5, 3));
    });
    QTest::newRow("value greyed") << Change(
        [](Scene& s) { s.value->setPalette(QPalette(QColor(128, 128, 128))); });
    QTest::newRow("box hidden and shown") << Change([](Scene& s) {
        s.box->hide();
        s.OnScreen();
        s.box->show();
    });
    QTest::newRow("changed while hidden") << Change([](Scene& s) {
        s.box->hide();
        s.lamp->SetActive(!s.lamp->Active());
        s.value->ShowText(QStringLiteral("hidden"));
        s.OnScreen();
        s.box->setBackgroundRole(QPalette::Base);
        s.box->setAutoFillBackground(true);
        s.box->show();
    });
}

// The pointer and the lamp move about with the window shown, then something beneath them
// changes, then they move again: the window shows what a window made in the final state shows.
void OnGroundTest::showsWhatAFreshWindowShows() {
    QFETCH(Change, change);

    Scene used;
    QVERIFY(used.Show());
    for (const double position : {3.0, 17.0, 9.5}) {
        used.gauge->SetPosition(position);
        used.lamp->SetActive(!used.lamp->Active());
        used.value->ShowText(QString::number(position, 'f', 2));
        used.OnScreen();
    }
    change(used);
    used.OnScreen();
    used.gauge->SetPosition(12.25);
    used.lamp->SetActive(!used.lamp->Active());
    used.value->ShowText(QStringLiteral("12.25"));
    const QImage shown = used.OnScreen();

    Scene fresh;
    change(fresh);
    fresh.gauge->SetPosition(used.gauge->Position());
    fresh.lamp->SetActive(used.lamp->Active());
    fresh.value->setText(used.value->text());
    QVERIFY(fresh.Show());
    QCOMPARE(shown, fresh.OnScreen());
}

// A poll's repaint is the instruments' own: the box, the labels beneath and the window's ground
// are not painted again, and an unchanged value repaints nothing.
void OnGroundTest::ownRepaintLeavesTheGroundAlone() {
    Scene scene;
    QVERIFY(scene.Show());
    scene.OnScreen();
    PaintCounter box;
    PaintCounter beneath;
    PaintCounter caption;
    PaintCounter gauge;
    PaintCounter value;
    scene.box->installEventFilter(&box);
    scene.beneath->installEventFilter(&beneath);
    scene.caption->installEventFilter(&caption);
    scene.gauge->installEventFilter(&gauge);
    scene.value->installEventFilter(&value);

    scene.gauge->SetPosition(15.0);
    scene.lamp->SetActive(true);
    scene.value->ShowText(QStringLiteral("15.00"));
    scene.OnScreen();
    QCOMPARE(gauge.paints, 1);
    QCOMPARE(value.paints, 1);
    QCOMPARE(box.paints, 0);
    QCOMPARE(beneath.paints, 0);
    QCOMPARE(caption.paints, 0);

    scene.gauge->SetPosition(15.0);
    scene.value->ShowText(QStringLiteral("15.00"));
    scene.OnScreen();
    QCOMPARE(gauge.paints, 1);
    QCOMPARE(value.paints, 1);
}

int RunOnGroundTests(int argc, char** argv) {
    OnGroundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onground.moc"
