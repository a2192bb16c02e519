#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

namespace rtu::station {

// The grid of socket panes. It holds the keyboard while every socket is busy, so that a scan
// lands in no socket's field; what a scanner types there is watched, so that the window can say
// the scan was not taken and keep the focus still until the scanner has stopped. It also takes
// the focus when something in it that is no field is clicked (a banner, a pane's frame): then,
// with a socket free, the keys are passed on to the window, which gives them to that socket.
class BusyGrid : public QWidget {
public:
    // How long after its last character a scan may still be coming in.
    static constexpr qint64 kQuietMs = 300;

    BusyGrid(QWidget* parent, std::function<void()> scanRefused, std::function<bool()> anyFree);

    // A character reached the grid less than kQuietMs ago.
    bool ScanComing() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_scanRefused;
    std::function<bool()> m_anyFree;
    QElapsedTimer m_lastKey; // invalid until the first character
    bool m_typed = false;    // characters since the last Enter
};

} // namespace rtu::station
