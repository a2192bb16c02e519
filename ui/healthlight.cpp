/*
 * Reduces the link's health to a text and a colour and paints them as a dot with a label beside
 * it. ShowHealth stores what LookOf returns and asks for a repaint only when it differs from the
 * stored look; paintEvent draws from that look alone.
 */
#include "ui/healthlight.h"

#include "link/linkstatistics.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kGood(0, 170, 0);
const QColor kBad(220, 0, 0);
const QColor kDoubtful(240, 160, 0);
const QColor kWaiting(160, 160, 160);

constexpr int kDotInset = 3; // around the dot, and between dot and text

} // namespace

HealthLook LookOf(const rtu::LinkHealth& health) {
    using rtu::ExchangeOutcome;
    // The order of these tests is the priority: a lost device hides even a good last answer, and
    // an outcome is read only once there is one.
    if (health.deviceLost) {
        return {QStringLiteral("已断开"), kBad};
    }
    if (!health.requestSent) {
        return {};
    }
    if (!health.latest) {
        return {QStringLiteral("等待应答"), kWaiting};
    }
    switch (health.latest->outcome) {
    case ExchangeOutcome::Answered:
        return {QStringLiteral("正常"), kGood};
    case ExchangeOutcome::NoAnswer:
        return {QStringLiteral("无应答"), kBad};
    case ExchangeOutcome::CrcFailure:
        return {QStringLiteral("CRC错误"), kDoubtful};
    case ExchangeOutcome::Exception:
        // Two hex digits with a leading zero: code 2 gives "02", code 11 gives "0B".
        return {QStringLiteral("异常 %1")
                    .arg(health.latest->exceptionCode, 2, 16, QLatin1Char('0'))
                    .toUpper(),
                kDoubtful};
    case ExchangeOutcome::OtherAnswer:
        return {QStringLiteral("应答不符"), kDoubtful};
    }
    // An outcome without a case above gets the empty look, for which paintEvent draws nothing.
    return {};
}

HealthLight::HealthLight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HealthLight"));
}

void HealthLight::ShowHealth(const rtu::LinkHealth& health) {
    HealthLook look = LookOf(health);
    if (look.text == m_look.text && look.colour == m_look.colour) {
        return;
    }
    m_look = std::move(look);
    update();
}

void HealthLight::paintEvent(QPaintEvent* /*event*/) {
    if (m_look.text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = contentsRect();
    // The height less 3 pixels above and below, held between 4 and 12: a height of 16 gives 10, 30
    // gives 12 and 8 gives 4.
    const int diameter = std::max(4, std::min(area.height() - 2 * kDotInset, 12));
    const QRect dot(area.left() + kDotInset, area.center().y() - diameter / 2, diameter, diameter);
    painter.setPen(m_look.colour.darker(150));
    painter.setBrush(m_look.colour);
    painter.drawEllipse(dot);
    painter.setPen(palette().color(QPalette::WindowText));
    // QRect::right() is the last column inside the dot, so the extra 1 leaves three clear columns
    // before the text.
    const QRect textArea = area.adjusted(dot.right() + kDotInset + 1 - area.left(), 0, 0, 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_look.text, Qt::ElideRight, textArea.width()));
}

void HealthLight::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit DoubleClicked();
    }
    QWidget::mouseDoubleClickEvent(event);
}
