/*
 * Shows one line at the largest pixel size that fits, searching down from the full-size font on
 * each new text or resize, so the text grows back when there is room.
 */
#include "station/window/fittedlabel.h"

#include <QFontMetrics>

#include <algorithm>

namespace rtu::station {

FittedLabel::FittedLabel(QWidget* parent, const QFont& font) : QLabel(parent), m_font(font) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedLabel::SetFittedText(const QString& text) {
    setText(text);
    setToolTip(text);
    Fit();
}

// The height of the full-size font whatever the text: nothing below moves.
QSize FittedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {1, QFontMetrics(m_font).height() + margins.top() + margins.bottom()};
}

QSize FittedLabel::sizeHint() const {
    return minimumSizeHint();
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

void FittedLabel::Fit() {
    const int room = contentsRect().width() - 8;
    QFont fitted = m_font;
    const int full = m_font.pixelSize();
    // With a full size of 40 this tries 40 down to 21; if none fits, 21 stays and the text is
    // wider than the room. A font set in points reports -1, so the loop never runs and nothing
    // shrinks.
    for (int pixels = full; pixels > full / 2; --pixels) {
        fitted.setPixelSize(pixels);
        if (QFontMetrics(fitted).horizontalAdvance(text()) <= room) {
            break;
        }
    }
    if (fitted != font()) {
        setFont(fitted);
    }
}

} // namespace rtu::station
