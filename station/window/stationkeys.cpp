// A scanner's keys that reached no field: after a click on a banner, a table, a button or a
// socket's full view, they go to the socket free for a module, or to the busy grid that says
// the scan was not taken.
#include "station/window/busygrid.h"
#include "station/window/stationwindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

namespace rtu::station {

QLineEdit* StationWindow::FreeSerialField() const {
    if (!Grid()) {
        return SerialEdit(0)->isEnabled() ? SerialEdit(0) : nullptr;
    }
    const auto free = m_board.NextIdle(m_board.Size() - 1); // the first, going round from 0
    if (!free || !SerialEdit(static_cast<int>(*free))->isEnabled()) {
        return nullptr;
    }
    return SerialEdit(static_cast<int>(*free));
}

bool StationWindow::RouteScanKey(const QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const bool character = !event.text().isEmpty() && event.text().front().isPrint() &&
                           (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    // The rest of a scan follows its first character, also when a socket finishes meanwhile,
    // and its Enter with it.
    const bool scanGoingOn = m_routedTo && m_routedTo->isEnabled() && m_routedAt.isValid() &&
                             m_routedAt.elapsed() < BusyGrid::kQuietMs;
    if (!(character || (enter && scanGoingOn))) {
        return false;
    }
    QWidget* target = scanGoingOn ? m_routedTo.data() : FreeSerialField();
    if (target == nullptr) {
        if (m_socketGrid == nullptr) {
            return false; // the one socket is testing: as the serial field, it takes nothing
        }
        target = m_socketGrid; // says that the scan was not taken
    }
    if (m_routingKey) {
        return true; // came back unhandled from where it was sent: dropped, never sent round again
    }
    m_pages->setCurrentIndex(0); // the test view, where the module's check is seen
    // The window's focus, not the application's: a click on another window (a full view) left
    // this one inactive until the window manager gives it the keyboard back.
    if (target->window()->focusWidget() != target) {
        target->setFocus(Qt::OtherFocusReason);
        if (auto* field = qobject_cast<QLineEdit*>(target)) {
            field->selectAll(); // a serial kept after a line fault gives way to the new one
        }
    }
    m_routedTo = target;
    m_routedAt.start();
    m_routingKey = true;
    QKeyEvent again(event.type(), event.key(), event.modifiers(), event.text(),
                    event.isAutoRepeat(), static_cast<quint16>(event.count()));
    QCoreApplication::sendEvent(target, &again);
    m_routingKey = false;
    return true;
}

void StationWindow::keyPressEvent(QKeyEvent* event) {
    if (RouteScanKey(*event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
    // A socket's full view, clicked last, holds the keyboard: a scan belongs to the station.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && watched != this) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (RouteScanKey(key)) {
            activateWindow();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace rtu::station
