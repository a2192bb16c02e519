/*
 * Supplies the window's icons in two ways: one is gathered from embedded image files, the other
 * painted at run time on a transparent square.
 */
#include "ui/look/appicons.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>

namespace appicons {
namespace {

constexpr int kSide = 16;

QPixmap Blank() {
    QPixmap pixmap(kSide, kSide);
    // A new QPixmap has undefined content, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/appicon"));
    for (const QString& name : sizes.entryList(QDir::Files)) {
        icon.addFile(sizes.filePath(name)); // the size is read from the file
    }
    return icon;
}

QIcon ReadGlyph() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    // Without an outline each rectangle covers just its stated size: the shaft fills columns 6 to
    // 9.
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
