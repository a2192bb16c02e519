#include "ui/instruments/groundedlabel.h"

#include <QEvent>
#include <QPainter>

GroundedLabel::GroundedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, parent != nullptr);
}

void GroundedLabel::ShowText(const QString& text) {
    if (text == this->text()) {
        return;
    }
    m_ground.Repaint(rect()); // what setText asks to repaint: the label, nothing beneath it
    setText(text);
}

void GroundedLabel::moveEvent(QMoveEvent* event) {
    m_ground.Forget();
    QLabel::moveEvent(event);
}

void GroundedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        setAttribute(Qt::WA_OpaquePaintEvent, parentWidget() != nullptr);
        m_ground.Forget();
    } else if (event->type() == QEvent::StyleChange) {
        m_ground.Forget();
    }
    QLabel::changeEvent(event);
}

// The text is drawn over the ground as it was over the parents themselves.
void GroundedLabel::paintEvent(QPaintEvent* event) {
    if (parentWidget()) {
        m_ground.Renew(*event, devicePixelRatio());
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_ground.Pixmap());
    }
    QLabel::paintEvent(event);
}
