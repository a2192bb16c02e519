#include "ui/docksplitter.h"

#include "ui/docklayout.h"

#include <QMouseEvent>

#include <algorithm>

namespace {
// Neither side may be dragged smaller than this, so both stay reachable.
constexpr int kMinimumSide = 30;
} // namespace

DockSplitter::DockSplitter(DockLayout* layout, QWidget* resized, QWidget* parent)
    : QWidget(parent), m_layout(layout), m_resized(resized) {
    setCursor(Qt::SizeVerCursor);
}

void DockSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    m_pressY = event->globalPosition().toPoint().y();
    m_startSize = m_layout->DockSize(m_resized);
    const QWidget* fill = m_layout->FillWidget();
    m_startFill = fill ? fill->height() : 0;
}

void DockSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    // The fill control below gives up the height the dragged control gains.
    const int maximum = std::max(kMinimumSide, m_startSize + m_startFill - kMinimumSide);
    const int wanted = m_startSize + event->globalPosition().toPoint().y() - m_pressY;
    m_layout->SetDockSize(m_resized, std::clamp(wanted, kMinimumSide, maximum));
}

void DockSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
}
