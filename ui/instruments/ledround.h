#pragma once

#include "ui/instruments/backdrop.h"

#include <QPixmap>
#include <QWidget>

#include <array>

class QPainter;

// A round lamp: bright green when active, a third of that when not.
class LedRound : public QWidget {
    Q_OBJECT
public:
    explicit LedRound(QWidget* parent = nullptr);

    bool Active() const { return m_active; }
    void SetActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PaintLamp(QPainter& painter) const;
    void ForgetLooks();

    bool m_active = false;
    // In a parent: the lamp off and on over what lies beneath it, each drawn once, so that a
    // switch is one copy; a top-level lamp is painted afresh each time.
    std::array<QPixmap, 2> m_looks;
    KeptGround m_ground{*this};
};
