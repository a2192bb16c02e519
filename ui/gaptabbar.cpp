#include "ui/gaptabbar.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>

namespace {
constexpr int kClearance = 6; // between the control in front and the tab
} // namespace

void GapTabBar::KeepClearOf(int index, QWidget* inFront) {
    m_index = index;
    m_inFront = inFront;
    Measure();
}

QSize GapTabBar::tabSizeHint(int index) const {
    QSize size = QTabBar::tabSizeHint(index);
    if (index == m_index) {
        size.rwidth() += m_gap;
    }
    return size;
}

QSize GapTabBar::minimumTabSizeHint(int index) const {
    return tabSizeHint(index);
}

void GapTabBar::showEvent(QShowEvent* event) {
    QTabBar::showEvent(event);
    Measure();
}

void GapTabBar::moveEvent(QMoveEvent* event) {
    QTabBar::moveEvent(event);
    Measure();
}

// Where the tab would start with no gap, against the right edge of the control in front.
void GapTabBar::Measure() {
    if (m_index < 1 || m_index >= count() || !m_inFront || !m_inFront->parentWidget()) {
        return;
    }
    int natural = mapTo(m_inFront->parentWidget(), QPoint(0, 0)).x();
    for (int i = 0; i < m_index; ++i) {
        natural += tabSizeHint(i).width();
    }
    const int gap = std::max(0, m_inFront->geometry().right() + 1 + kClearance - natural);
    if (gap != m_gap) {
        m_gap = gap;
        setTabText(m_index, tabText(m_index)); // lays the tabs out again
    }
}

QRect GapTabBar::DrawnRect(int index) const {
    QRect rect = tabRect(index);
    if (index == m_index) {
        rect.setLeft(rect.left() + m_gap);
    }
    return rect;
}

void GapTabBar::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    // As QTabBar draws: every tab, the current one last so that it overlaps its neighbours.
    for (int i = 0; i < count(); ++i) {
        if (i == currentIndex()) {
            continue;
        }
        QStyleOptionTab option;
        initStyleOption(&option, i);
        option.rect = DrawnRect(i);
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
    if (currentIndex() >= 0) {
        QStyleOptionTab option;
        initStyleOption(&option, currentIndex());
        option.rect = DrawnRect(currentIndex());
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
}

void GapTabBar::mousePressEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    if (index == m_index && !DrawnRect(index).contains(event->position().toPoint())) {
        event->ignore(); // the free stretch before the tab
        return;
    }
    QTabBar::mousePressEvent(event);
}

GapTabWidget::GapTabWidget(QWidget* parent) : QTabWidget(parent), m_bar(new GapTabBar(this)) {
    setTabBar(m_bar);
}
