#pragma once

#include <QWidget>

class DockLayout;

// A bar docked below a top-docked control: dragging it changes that control's height, and the
// fill control of the same parent takes up the difference.
class DockSplitter : public QWidget {
    Q_OBJECT
public:
    DockSplitter(DockLayout* layout, QWidget* resized, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DockLayout* m_layout = nullptr;
    QWidget* m_resized = nullptr;
    bool m_dragging = false;
    int m_pressY = 0;
    int m_startSize = 0;
    int m_startFill = 0;
};
