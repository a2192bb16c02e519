#include "station/window/busygrid.h"

#include <QKeyEvent>

namespace rtu::station {

BusyGrid::BusyGrid(QWidget* parent, std::function<void()> scanRefused,
                   std::function<bool()> anyFree)
    : QWidget(parent), m_scanRefused(std::move(scanRefused)), m_anyFree(std::move(anyFree)) {
    setFocusPolicy(Qt::ClickFocus);
}

bool BusyGrid::ScanComing() const {
    return m_lastKey.isValid() && m_lastKey.elapsed() < kQuietMs;
}

void BusyGrid::keyPressEvent(QKeyEvent* event) {
    // Keys a socket's field passed on (its Enter) are that field's, not a scan for the grid; a
    // scan while a socket is free is that socket's, which the window gives it.
    // The window's focus, not the application's: a window the window manager has not made
    // active still gets the scanner's keys.
    const bool mine = window()->focusWidget() == this;
    if (!mine || (!m_typed && m_anyFree())) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        m_lastKey.start();
        if (m_typed) {
            m_typed = false;
            m_scanRefused();
        }
    } else if (!event->text().isEmpty() && event->text().front().isPrint()) {
        m_lastKey.start();
        m_typed = true;
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace rtu::station
