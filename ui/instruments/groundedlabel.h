#pragma once

#include "ui/instruments/backdrop.h"

#include <QLabel>

// A label for a value that changes at every poll, painted opaque over a kept copy of what lies
// beneath it: a new value repaints the label alone, not the tab frame and panels under it.
class GroundedLabel : public QLabel {
    Q_OBJECT
public:
    GroundedLabel(const QString& text, QWidget* parent);

    // The new value's text; the same text again repaints nothing.
    void ShowText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KeptGround m_ground{*this};
};
