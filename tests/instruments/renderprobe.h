#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

class QWidget;

// Paints a widget onto a transparent image, so that tests can look at what it draws.
QImage RenderOnTransparent(QWidget& widget, qreal devicePixelRatio = 1.0);

// Centre of the pixels that are (nearly) `colour`; a negative point when there are none.
QPointF CentreOfColour(const QImage& image, QColor colour, int tolerance = 24);
