#pragma once

#include "ui/instruments/backdrop.h"

#include <QPixmap>
#include <QWidget>

#include <array>

// A 180-degree dial gauge: the position is kept within [PositionMin, PositionMax].
class AngularGauge : public QWidget {
    Q_OBJECT
public:
    explicit AngularGauge(QWidget* parent = nullptr);

    double Position() const { return m_position; }
    void SetPosition(double value); // clamped; NaN is ignored
    double PositionMin() const { return m_min; }
    void SetPositionMin(double value); // moves an outside pointer to the nearer end
    double PositionMax() const { return m_max; }
    void SetPositionMax(double value);

    // Look that differs between gauges (gauge 1 has longer major ticks, fewer minor ones).
    void SetTickGeometry(int majorLength, int minorCount, int minorLength);

    // The texts of the eleven major tick labels for the current range.
    QStringList TickLabels() const;

signals:
    // A write through SetPosition that changed the stored value; range changes stay silent.
    void PositionChanged(AngularGauge* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void RenderScale(qreal devicePixelRatio);
    void ComposeFace();
    void InvalidateFace();
    std::array<QPointF, 3> Pointer(double position) const;
    QRect PointerArea(double position) const;

    double m_position = 0.0;
    double m_min = 0.0;
    double m_max = 20.0;
    int m_majorLength = 7;
    int m_minorCount = 4;
    int m_minorLength = 3;
    // The scale with its ticks and labels on a transparent ground, drawn for the current size,
    // range, ink and density; null until painted and after any of them changed. The centre and
    // radius are its layout.
    QPixmap m_scale;
    // In a parent: the scale over what lies beneath the gauge, opaque, so that a pointer move
    // repaints the gauge alone; a top-level gauge keeps the scale see-through.
    QPixmap m_face;
    KeptGround m_ground{*this};
    QPointF m_centre;
    double m_radius = 0.0;
    QPixmap m_hub; // drawn with the face, at m_hubAt
    QPointF m_hubAt;
};
