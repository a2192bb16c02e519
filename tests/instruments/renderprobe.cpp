/*
 * Renders a widget off screen and reduces the picture to one measurable point, so that a test can
 * tell where a colour was drawn.
 */
#include "renderprobe.h"

#include <QWidget>

#include <cstdlib>

QImage RenderOnTransparent(QWidget& widget, qreal devicePixelRatio) {
    // The image is sized in device pixels: 150 x 102 at ratio 2 gives 300 x 204.
    QImage image(widget.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps unpainted pixels transparent instead of filling them
    // from the palette.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QPointF CentreOfColour(const QImage& image, QColor colour, int tolerance) {
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Half-covered edge pixels over transparency have alpha below 255 and are skipped.
            if (pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return {-1, -1};
    }
    return {sumX / count, sumY / count};
}
