#include "ui/instruments/angulargauge.h"

#include "ui/instruments/gaugescale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kOuterMargin = 5.0;
constexpr double kLabelGap = 3.0; // between the scale's outer edge and the nearest label edge
constexpr double kPointerBase = 10.0;
constexpr double kHubDiameter = 14.0;
constexpr double kMinimumRadius = 4.0;
constexpr int kLabelPixelSize = 11;
const QColor kPointerColor(0, 128, 0);

// Angles run counter-clockwise from the right. Widget y grows downwards, so the sine is
// subtracted: radius 10 at 90 degrees lies 10 pixels above the centre.
QPointF OnCircle(QPointF centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(radians), centre.y() - radius * std::sin(radians)};
}

QFont LabelFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(kLabelPixelSize);
    return font;
}

// Where the scale sits: the largest half-circle that fits the box together with its end labels
// (left and right) and its top label, centred on what is actually drawn.
struct DialLayout {
    QPointF centre;
    double radius = kMinimumRadius;
};

DialLayout FitDial(QSizeF box, double leftLabelWidth, double rightLabelWidth, double labelHeight) {
    const double width = box.width() - 2 * kOuterMargin;
    const double height = box.height() - 2 * kOuterMargin;
    // Room under the centre line for the lower half of the end labels or of the hub, whichever
    // reaches further.
    const double below = std::max(labelHeight / 2, kHubDiameter / 2);
    // For a box of 150 by 97 with end labels 7 and 14 wide and 14 high, byWidth is (140 - 6 - 21)
    // / 2 = 56.5 and byHeight is 87 - 7 - 3 - 14 = 63, so the width decides.
    const double byWidth = (width - 2 * kLabelGap - leftLabelWidth - rightLabelWidth) / 2;
    const double byHeight = height - below - kLabelGap - labelHeight;
    DialLayout layout;
    // The floor keeps the radius positive when the box is too small for its labels; the dial then
    // runs over the edge instead of turning inside out.
    layout.radius = std::max(kMinimumRadius, std::min(byWidth, byHeight));
    // Unequal end labels move the centre sideways. In the example above usedWidth is 140 and left
    // is 5, so the centre lies at x = 5 + 7 + 3 + 56.5 = 71.5, not at 75.
    const double usedWidth = 2 * (layout.radius + kLabelGap) + leftLabelWidth + rightLabelWidth;
    const double usedHeight = layout.radius + kLabelGap + labelHeight + below;
    const double left = (box.width() - usedWidth) / 2;
    const double top = (box.height() - usedHeight) / 2;
    layout.centre = QPointF(left + leftLabelWidth + kLabelGap + layout.radius,
                            top + labelHeight + kLabelGap + layout.radius);
    return layout;
}

} // namespace

AngularGauge::AngularGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, parent != nullptr);
}

void AngularGauge::SetPosition(double value) {
    if (std::isnan(value)) {
        return;
    }
    const double clamped = gaugescale::Clamp(value, m_min, m_max);
    if (clamped == m_position) {
        return;
    }
    if (m_face.isNull()) {
        update();
    } else {
        const QRect moved = PointerArea(m_position).united(PointerArea(clamped));
        m_ground.Repaint(moved);
    }
    m_position = clamped;
    emit PositionChanged(this);
}

void AngularGauge::SetPositionMin(double value) {
    if (value == m_min) {
        return;
    }
    m_min = value;
    m_position = gaugescale::Clamp(m_position, m_min, m_max);
    InvalidateFace();
}

void AngularGauge::SetPositionMax(double value) {
    if (value == m_max) {
        return;
    }
    m_max = value;
    m_position = gaugescale::Clamp(m_position, m_min, m_max);
    InvalidateFace();
}

void AngularGauge::SetTickGeometry(int majorLength, int minorCount, int minorLength) {
    m_majorLength = majorLength;
    m_minorCount = minorCount;
    m_minorLength = minorLength;
    InvalidateFace();
}

QStringList AngularGauge::TickLabels() const {
    QStringList labels;
    for (int i = 0; i < gaugescale::kMajorTickCount; ++i) {
        labels << QString::fromStdString(
            gaugescale::TickLabel(gaugescale::MajorTickValue(m_min, m_max, i)));
    }
    return labels;
}

// The scale, its ticks and labels change only with the size, the range, the tick geometry, the
// ink and the pixel density: they are drawn once into the face and the pointer over it at every
// repaint, so that a poll that moves the pointer costs a copy of the face where the pointer was
// and is, and a triangle.
void AngularGauge::RenderScale(qreal devicePixelRatio) {
    const QFont font = LabelFont();
    const QStringList labels = TickLabels();
    const QFontMetricsF metrics(font);
    const double labelHeight = metrics.height();
    const DialLayout dial = FitDial(size(), metrics.horizontalAdvance(labels.first()),
                                    metrics.horizontalAdvance(labels.last()), labelHeight);
    m_centre = dial.centre;
    m_radius = dial.radius;

    QPixmap face(size() * devicePixelRatio);
    face.setDevicePixelRatio(devicePixelRatio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);

    // Ticks, pointing inwards from the scale's outer edge.
    painter.setPen(QPen(Qt::black, 1.0));
    const int intervals = gaugescale::kMajorTickCount - 1;
    for (int i = 0; i <= intervals; ++i) {
        const double angle = 180.0 - 180.0 * i / intervals;
        painter.drawLine(OnCircle(dial.centre, dial.radius, angle),
                         OnCircle(dial.centre, dial.radius - m_majorLength, angle));
        if (i == intervals) {
            break;
        }
        for (int m = 1; m <= m_minorCount; ++m) {
            const double minorAngle = angle - (180.0 / intervals) * m / (m_minorCount + 1);
            painter.drawLine(OnCircle(dial.centre, dial.radius, minorAngle),
                             OnCircle(dial.centre, dial.radius - m_minorLength, minorAngle));
        }
    }

    // Labels just outside the scale, each box touching the same circle.
    painter.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i <= intervals; ++i) {
        const double angle = 180.0 - 180.0 * i / intervals;
        const double radians = angle * std::numbers::pi / 180.0;
        const double width = metrics.horizontalAdvance(labels[i]);
        const double reach =
            std::abs(std::cos(radians)) * width / 2 + std::abs(std::sin(radians)) * labelHeight / 2;
        const QPointF at = OnCircle(dial.centre, dial.radius + kLabelGap + reach, angle);
        const QRectF box(at.x() - width / 2, at.y() - labelHeight / 2, width, labelHeight);
        painter.drawText(box, Qt::AlignCenter, labels[i]);
    }
    painter.end();
    m_scale = face;

    // The hub lies over the pointer, so it is not part of the face; a copy of it costs less
    // than filling an antialiased circle. Drawn at the same fraction of a pixel as on screen.
    m_hubAt = QPointF(std::floor(m_centre.x() - kHubDiameter / 2) - 1,
                      std::floor(m_centre.y() - kHubDiameter / 2) - 1);
    const int hubSide = static_cast<int>(kHubDiameter) + 3;
    QPixmap hub(QSize(hubSide, hubSide) * devicePixelRatio);
    hub.setDevicePixelRatio(devicePixelRatio);
    hub.fill(Qt::transparent);
    QPainter hubPainter(&hub);
    hubPainter.setRenderHint(QPainter::Antialiasing);
    hubPainter.setPen(Qt::NoPen);
    hubPainter.setBrush(Qt::black);
    hubPainter.drawEllipse(m_centre - m_hubAt, kHubDiameter / 2, kHubDiameter / 2);
    hubPainter.end();
    m_hub = hub;
}

std::array<QPointF, 3> AngularGauge::Pointer(double position) const {
    // A triangle from a base across the centre to its tip on the scale.
    const double angle = gaugescale::AngleDegrees(position, m_min, m_max);
    return {OnCircle(m_centre, kPointerBase / 2, angle + 90.0), OnCircle(m_centre, m_radius, angle),
            OnCircle(m_centre, kPointerBase / 2, angle - 90.0)};
}

// What the pointer covers at `position`, with a pixel more for the antialiased edge. The hub
// over it is drawn the same wherever the pointer is, so it needs no repaint of its own.
QRect AngularGauge::PointerArea(double position) const {
    const std::array<QPointF, 3> pointer = Pointer(position);
    double left = pointer[0].x();
    double right = left;
    double top = pointer[0].y();
    double bottom = top;
    for (const QPointF& corner : pointer) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        top = std::min(top, corner.y());
        bottom = std::max(bottom, corner.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom))
        .adjusted(-2, -2, 2, 2)
        .toAlignedRect();
}

// The scale is laid over its ground as it would be on screen, so the pixels are the same.
void AngularGauge::ComposeFace() {
    m_face = m_ground.Pixmap();
    QPainter painter(&m_face);
    painter.drawPixmap(0, 0, m_scale);
}

void AngularGauge::InvalidateFace() {
    m_scale = QPixmap();
    m_face = QPixmap();
    m_ground.Forget();
    update();
}

void AngularGauge::moveEvent(QMoveEvent* event) {
    m_ground.Forget(); // a new place, a new ground
    QWidget::moveEvent(event);
}

void AngularGauge::resizeEvent(QResizeEvent* event) {
    InvalidateFace();
    QWidget::resizeEvent(event);
}

void AngularGauge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        InvalidateFace();
    } else if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange) {
        setAttribute(Qt::WA_OpaquePaintEvent, parentWidget() != nullptr);
        m_ground.Forget();
        update();
    }
    QWidget::changeEvent(event);
}

void AngularGauge::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatio();
    if (m_scale.isNull() || m_scale.devicePixelRatio() != ratio) {
        RenderScale(ratio);
        m_face = QPixmap();
    }
    if (!parentWidget()) {
        m_face = m_scale;
    } else if (m_ground.Renew(*event, ratio) || m_face.isNull()) {
        ComposeFace();
    }
    painter.drawPixmap(0, 0, m_face);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPointerColor);
    const std::array<QPointF, 3> pointer = Pointer(m_position);
    painter.drawConvexPolygon(pointer.data(), static_cast<int>(pointer.size()));

    painter.drawPixmap(m_hubAt, m_hub);
}
