#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRegion>

#include <vector>

class QPaintEvent;
class QWidget;

// What the window shows beneath a child widget before the child paints: its ancestors up to
// the first that fills its own background, and on each level the siblings stacked below that
// overlap it. Each widget so drawn is added to `drawn`.
QPixmap RenderBackdrop(const QWidget& widget, qreal devicePixelRatio,
                       std::vector<QWidget*>* drawn = nullptr);

// A copy of what lies beneath a widget that paints itself opaque (Qt::WA_OpaquePaintEvent) over
// it, so that a repaint of its own is a copy and a few strokes, and the parents, tab frames and
// group boxes beneath are not painted again. The copy is rendered afresh for any paint that is
// not only the widget's own (shown, exposed, a grab) and after an ancestor or a sibling beneath
// it painted: Qt does not repaint an opaque widget when what is beneath it changes. (A change
// beneath whose repaint comes together with the widget's own is not told apart from it.)
class KeptGround : public QObject {
public:
    explicit KeptGround(QWidget& owner);

    // A repaint of the owner's own: nothing beneath it changes.
    void Repaint(const QRegion& region);
    // Before painting `event`: renders the ground afresh unless the event paints only what the
    // owner asked and nothing beneath changed since. True when it did.
    bool Renew(const QPaintEvent& event, qreal devicePixelRatio);
    const QPixmap& Pixmap() const { return m_pixmap; }
    void Forget() { m_stale = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_owner;
    QPixmap m_pixmap;
    QRegion m_asked;
    bool m_stale = true;
    std::vector<QPointer<QWidget>> m_drawn; // watched for repaints
};
