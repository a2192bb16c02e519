/*
 * A two-state switch worked by the left mouse button, Space or code. A press only arms it and the
 * matching release flips it, so leaving the widget with the mouse or losing the focus withdraws
 * the press. Each flip passes through Toggle, which changes the state before it emits, so a slot
 * that reads Active sees the new value.
 */
#include "ui/instruments/switchrocker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

const QColor kLampOn(0, 255, 0);
const QColor kLampOff(0, 85, 0);
constexpr double kFrameMargin = 3.0;
constexpr double kLampHeight = 4.0;

} // namespace

SwitchRocker::SwitchRocker(QWidget* parent) : QWidget(parent) {
    // Takes focus by Tab as well as by click; without focus no key event would arrive and Space
    // would do nothing.
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchRocker::SetActive(bool active) {
    if (active == m_active) {
        return;
    }
    // The states differ here, so one flip reaches the wanted state. False keeps ChangedByUser
    // silent, which lets a listener tell a state set by code from an operator's flip.
    Toggle(false);
}

// The signals run their directly connected slots before this returns. A slot on Changed that calls
// SetActive therefore alters the state that a ChangedByUser slot reads afterwards.
void SwitchRocker::Toggle(bool byUser) {
    m_active = !m_active;
    update();
    emit Changed(this);
    if (byUser) {
        emit ChangedByUser(this);
    }
}

void SwitchRocker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_armed = true;
}

void SwitchRocker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool armed = m_armed;
    // Disarmed before Toggle, because a slot may process further events and must not find the old
    // press still pending.
    m_armed = false;
    // Qt sends the release here even when the pointer has left the widget, so the position decides
    // whether the press still counts.
    if (armed && rect().contains(event->position().toPoint())) {
        Toggle(true);
    }
}

void SwitchRocker::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Auto-repeat is ignored here and on release, so holding Space down gives one flip, when the
    // key is let go.
    if (!event->isAutoRepeat()) {
        m_armed = true;
    }
}

void SwitchRocker::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (event->isAutoRepeat()) {
        return;
    }
    const bool armed = m_armed;
    m_armed = false;
    if (armed) {
        Toggle(true);
    }
}

void SwitchRocker::focusOutEvent(QFocusEvent* event) {
    // The release of Space goes to the widget that now has the focus; a press left armed here
    // could pair with a later, unrelated release.
    m_armed = false;
    QWidget::focusOutEvent(event);
}

void SwitchRocker::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPalette& pal = palette();
    // The half-pixel inset puts the one-pixel lines on pixel centres, so antialiasing does not
    // smear them over two rows.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::Button));
    painter.drawRect(frame);
    // A sunken bezel: shadow along the top and left edges, light along the bottom and right.
    painter.setPen(QPen(pal.color(QPalette::Shadow), 1.0));
    painter.drawPolyline(QPolygonF{frame.bottomLeft(), frame.topLeft(), frame.topRight()});
    painter.setPen(QPen(pal.color(QPalette::Light), 1.0));
    painter.drawPolyline(QPolygonF{frame.topRight(), frame.bottomRight(), frame.bottomLeft()});

    // The lamp strip takes 3 + 4 + 3 = 10 pixels at the top. In a widget 40 high the rocker runs
    // from 10.5 to 36.5, each half 13 high.
    const QRectF rocker = frame.adjusted(kFrameMargin, kFrameMargin + kLampHeight + 3.0,
                                         -kFrameMargin, -kFrameMargin);
    const QRectF upper(rocker.topLeft(), QSizeF(rocker.width(), rocker.height() / 2));
    const QRectF lower(QPointF(rocker.left(), upper.bottom()), upper.size());

    // The pressed half lies in shadow, the raised half catches the light.
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Mid);
    QLinearGradient upperShade(upper.topLeft(), upper.bottomLeft());
    QLinearGradient lowerShade(lower.topLeft(), lower.bottomLeft());
    if (m_active) {
        upperShade.setColorAt(0.0, dark);
        upperShade.setColorAt(1.0, pal.color(QPalette::Button));
        lowerShade.setColorAt(0.0, light);
        lowerShade.setColorAt(1.0, pal.color(QPalette::Button));
    } else {
        upperShade.setColorAt(0.0, pal.color(QPalette::Button));
        upperShade.setColorAt(1.0, light);
        lowerShade.setColorAt(0.0, pal.color(QPalette::Button));
        lowerShade.setColorAt(1.0, dark);
    }
    painter.setPen(QPen(pal.color(QPalette::Dark), 1.0));
    painter.setBrush(upperShade);
    painter.drawRect(upper);
    painter.setBrush(lowerShade);
    painter.drawRect(lower);

    const QRectF lamp(frame.center().x() - rocker.width() / 4, frame.top() + kFrameMargin + 1.0,
                      rocker.width() / 2, kLampHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_active ? kLampOn : kLampOff);
    painter.drawRoundedRect(lamp, 1.5, 1.5);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
