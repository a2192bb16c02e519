/*
 * Places child widgets by cutting a free rectangle down step by step. AddDocked and addItem append
 * to m_entries, and setGeometry walks that list in order, so a child added earlier takes its strip
 * first and the fill child gets the rest. SetDockSize changes one strip and lays everything out
 * again at once. The layout owns the items in the list, but not the widgets they stand for.
 */
#include "ui/docklayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace {

// Exact design geometry: a widget item would bend it to the widget's size hints.
void Place(QLayoutItem* item, const QRect& rect) {
    if (QWidget* widget = item->widget()) {
        widget->setGeometry(rect);
    } else {
        item->setGeometry(rect);
    }
}

} // namespace

// The parent must not be null: it is used right here.
DockLayout::DockLayout(QWidget* parent, QMargins margins) : QLayout(parent) {
    setContentsMargins(margins);
    setSpacing(0);
    // The design insets are measured from the outer edge, also for group boxes whose own
    // contents rect leaves room for the title.
    parent->setAttribute(Qt::WA_LayoutOnEntireRect);
}

DockLayout::~DockLayout() {
    for (auto& entry : m_entries) {
        delete entry.item;
    }
}

// The widget becomes a child of the layout's parent before its item is made. For a Fill child the
// size has no effect.
void DockLayout::AddDocked(QWidget* widget, Align align, int size) {
    addChildWidget(widget);
    m_entries.push_back({new QWidgetItem(widget), align, size});
    invalidate();
}

int DockLayout::DockSize(const QWidget* widget) const {
    const Entry* entry = Find(widget);
    return entry ? entry->size : 0;
}

// A negative size becomes 0 and an unknown widget is ignored. invalidate must come before
// activate, which does nothing while the layout counts as up to date.
void DockLayout::SetDockSize(const QWidget* widget, int size) {
    if (Entry* entry = Find(widget)) {
        entry->size = std::max(0, size);
        invalidate();
        activate();
    }
}

QWidget* DockLayout::FillWidget() const {
    for (const auto& entry : m_entries) {
        if (entry.align == Align::Fill) {
            return entry.item->widget();
        }
    }
    return nullptr;
}

void DockLayout::addItem(QLayoutItem* item) {
    m_entries.push_back({item, Align::Fill, 0});
}

// Qt walks a layout by raising the index until it gets null, so an index past the end must be
// answered this way.
QLayoutItem* DockLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_entries[static_cast<std::size_t>(index)].item
                                         : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    // The item leaves the list without being deleted; from here on it belongs to the caller.
    QLayoutItem* item = m_entries[static_cast<std::size_t>(index)].item;
    m_entries.erase(m_entries.begin() + index);
    return item;
}

int DockLayout::count() const {
    return static_cast<int>(m_entries.size());
}

// Left children add to the width, top and bottom ones to the height. With margins of 1, a top of
// 20, a bottom of 30 and a left of 80 this gives 82 x 52.
QSize DockLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = m.left() + m.right();
    int height = m.top() + m.bottom();
    for (const auto& entry : m_entries) {
        if (entry.align == Align::Left) {
            width += entry.size;
        } else if (entry.align != Align::Fill) {
            height += entry.size;
        }
    }
    return {width, height};
}

// Zero lets the parent shrink below the sum of its docked children.
QSize DockLayout::minimumSize() const {
    return {0, 0};
}

void DockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QRect free = rect.marginsRemoved(contentsMargins());
    QLayoutItem* fill = nullptr;
    for (const auto& entry : m_entries) {
        switch (entry.align) {
        case Align::Top:
            Place(entry.item, QRect(free.left(), free.top(), free.width(), entry.size));
            free.setTop(free.top() + entry.size);
            break;
        case Align::Bottom:
            // QRect::bottom() is the last row inside, hence the + 1: with a bottom of 99 and a
            // size of 10 the strip covers rows 90 to 99, and the free area then ends at 89.
            Place(entry.item,
                  QRect(free.left(), free.bottom() + 1 - entry.size, free.width(), entry.size));
            free.setBottom(free.bottom() - entry.size);
            break;
        case Align::Left:
            Place(entry.item, QRect(free.left(), free.top(), entry.size, free.height()));
            free.setLeft(free.left() + entry.size);
            break;
        case Align::Fill:
            fill = entry.item;
            break;
        }
    }
    // Placed after the loop, so it does not matter where the fill child stands in the list. Strips
    // larger than the parent leave a negative rest, which is cut to 0.
    if (fill) {
        Place(fill,
              QRect(free.topLeft(), QSize(std::max(0, free.width()), std::max(0, free.height()))));
    }
}

DockLayout::Entry* DockLayout::Find(const QWidget* widget) {
    for (auto& entry : m_entries) {
        if (entry.item->widget() == widget) {
            return &entry;
        }
    }
    return nullptr;
}

const DockLayout::Entry* DockLayout::Find(const QWidget* widget) const {
    // The cast is harmless because the other Find changes nothing; it saves a second copy of the
    // search.
    return const_cast<DockLayout*>(this)->Find(widget);
}
