/*
 * Paints a round lamp that is either on or off. Inside a parent, paintEvent keeps one finished
 * picture per state, each the lamp drawn over a copy of the ground from KeptGround, and a switch
 * merely copies the other picture. Those pictures depend on size, place, palette, style and
 * parent, so the event handlers drop them when one of these changes. A top-level lamp has no
 * ground and is drawn directly.
 */
#include "ui/instruments/ledround.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace {

const QColor kActiveColor(0, 255, 0);
// Each channel of the active colour divided by three.
const QColor kInactiveColor(0, 85, 0);
constexpr double kRimWidth = 3.0;

} // namespace

LedRound::LedRound(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, parent != nullptr);
}

// Repaint, unlike a plain update(), records the region as the lamp's own, which lets Renew keep
// the ground and both pictures.
void LedRound::SetActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    m_ground.Repaint(rect());
}

// Both steps are needed: the pictures contain the ground, so clearing them alone would rebuild
// them over an outdated one.
void LedRound::ForgetLooks() {
    m_looks = {};
    m_ground.Forget();
}

void LedRound::resizeEvent(QResizeEvent* event) {
    ForgetLooks();
    QWidget::resizeEvent(event);
}

void LedRound::moveEvent(QMoveEvent* event) {
    ForgetLooks();
    QWidget::moveEvent(event);
}

void LedRound::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // Without a parent no ground is painted around the circle, so the lamp must not claim to
        // be opaque. The palette matters below because the rim uses its Dark and Light colours.
        setAttribute(Qt::WA_OpaquePaintEvent, parentWidget() != nullptr);
        [[fallthrough]];
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        ForgetLooks();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Only a switch is painted over the ground kept: any other repaint (shown, exposed, a parent or
// a sibling beneath repainted, a grab) may come with a changed one.
void LedRound::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!parentWidget()) {
        PaintLamp(painter);
        return;
    }
    if (m_ground.Renew(*event, painter.device()->devicePixelRatio())) {
        m_looks = {};
    }
    QPixmap& look = m_looks.at(m_active ? 1 : 0);
    if (look.isNull()) {
        // Painting detaches this copy from the shared pixmap, so the kept ground stays without a
        // lamp for the other state's picture.
        look = m_ground.Pixmap();
        QPainter onGround(&look);
        PaintLamp(onGround);
    }
    painter.drawPixmap(0, 0, look);
}

void LedRound::PaintLamp(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // A 35 by 35 widget gives a diameter of 34, set in by half a pixel on each side; the rim then
    // leaves a lamp 28 wide.
    const double diameter = std::min(width(), height()) - 1.0;
    const QRectF outer(QPointF((width() - diameter) / 2, (height() - diameter) / 2),
                       QSizeF(diameter, diameter));

    // Sunken rim: shadow at the upper left, light at the lower right.
    QLinearGradient rim(outer.topLeft(), outer.bottomRight());
    rim.setColorAt(0.0, palette().color(QPalette::Dark));
    rim.setColorAt(1.0, palette().color(QPalette::Light));
    painter.setBrush(rim);
    painter.drawEllipse(outer);

    const QRectF lamp = outer.adjusted(kRimWidth, kRimWidth, -kRimWidth, -kRimWidth);
    const QColor colour = m_active ? kActiveColor : kInactiveColor;
    QRadialGradient body(lamp.center(), lamp.width() / 2);
    body.setColorAt(0.0, colour);
    // Flat colour up to 85% of the radius, then a darker edge that makes the lamp look domed.
    body.setColorAt(0.85, colour);
    body.setColorAt(1.0, colour.darker(140));
    painter.setBrush(body);
    painter.drawEllipse(lamp);

    // White highlight towards the upper left.
    const QRectF spot(lamp.left() + lamp.width() * 0.18, lamp.top() + lamp.height() * 0.14,
                      lamp.width() * 0.38, lamp.height() * 0.30);
    QRadialGradient shine(spot.center(), spot.width() / 2);
    shine.setColorAt(0.0, QColor(255, 255, 255, m_active ? 230 : 150));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawEllipse(spot);
}
