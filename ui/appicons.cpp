/*
 * Paints the two 16 x 16 icons in code, each on its own transparent pixmap from Blank, so whatever
 * is not drawn over lets the background through.
 */
#include "ui/appicons.h"

#include <QPainter>
#include <QPixmap>

namespace appicons {
namespace {

constexpr int kSide = 16;

QPixmap Blank() {
    QPixmap pixmap(kSide, kSide);
    // A new QPixmap has undefined contents, so it must be filled before anything is painted on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon ApplicationIcon() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(0, 0, 128));
    painter.drawRect(1, 3, 13, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    // Four 2 x 2 squares at x = 3, 6, 9 and 12, one pixel apart.
    for (int i = 0; i < 4; ++i) {
        painter.drawRect(3 + 3 * i, 5, 2, 2);
    }
    painter.setBrush(QColor(255, 255, 0));
    painter.drawRect(3, 9, 10, 1);
    painter.setBrush(QColor(128, 128, 128));
    painter.drawRect(6, 12, 4, 3);
    return QIcon(pixmap);
}

QIcon ReadGlyph() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 128, 0));
    painter.drawRect(6, 1, 4, 8);
    const QPoint head[] = {{2, 8}, {13, 8}, {8, 14}};
    painter.drawPolygon(head, 3);
    painter.setBrush(QColor(0, 0, 128));
    painter.drawRect(1, 14, 14, 2);
    return QIcon(pixmap);
}

} // namespace appicons
