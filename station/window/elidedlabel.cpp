/*
 * Keeps the whole text apart from the shown one, so each new text or width is cut afresh from the
 * original, never from an already shortened string.
 */
#include "station/window/elidedlabel.h"

#include <QFontMetrics>

namespace rtu::station {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Ignored keeps the text's width out of the layout, which alone decides how wide the label is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    Elide();
}

// The height of one line whatever the text: the rows below never move.
QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {1, fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, contentsRect().width()));
}

} // namespace rtu::station
