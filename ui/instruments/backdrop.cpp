#include "ui/instruments/backdrop.h"

#include <QImage>
#include <QPaintEvent>
#include <QWidget>

#include <vector>

namespace {

// Rendering a ground sends the widgets beneath paint events that change nothing on screen.
int g_renderingGrounds = 0;

bool FillsItsGround(const QWidget& widget) {
    return widget.isWindow() || widget.autoFillBackground() ||
           widget.testAttribute(Qt::WA_OpaquePaintEvent);
}

QWidget::RenderFlags GroundFlag(const QWidget& widget) {
    return widget.isWindow() || widget.autoFillBackground() ? QWidget::DrawWindowBackground
                                                            : QWidget::RenderFlags();
}

// Renders `source`'s part of `area` (in `source`'s coordinates), whose top left is the pixmap's.
void RenderPart(QWidget& source, QPixmap& into, const QRect& area, QWidget::RenderFlags flags) {
    const QRect part = area & source.rect();
    if (!part.isEmpty()) { // render() puts the top left of what it renders at the offset given
        source.render(&into, part.topLeft() - area.topLeft(), QRegion(part), flags);
    }
}

} // namespace

QPixmap RenderBackdrop(const QWidget& widget, qreal devicePixelRatio,
                       std::vector<QWidget*>* drawn) {
    QPixmap backdrop(widget.size() * devicePixelRatio);
    backdrop.setDevicePixelRatio(devicePixelRatio);
    backdrop.fill(Qt::transparent);

    // The chain from the widget up to the ancestor whose own painting covers everything.
    std::vector<const QWidget*> chain{&widget};
    while (chain.back()->parentWidget() && (chain.size() == 1 || !FillsItsGround(*chain.back()))) {
        chain.push_back(chain.back()->parentWidget());
    }
    // From the bottom up: each ancestor without its children, then the children stacked below
    // the next one down that overlap the widget.
    for (std::size_t level = chain.size() - 1; level > 0; --level) {
        auto* ancestor = const_cast<QWidget*>(chain[level]);
        const QWidget* next = chain[level - 1];
        const QRect area(widget.mapTo(ancestor, QPoint()), widget.size());
        RenderPart(*ancestor, backdrop, area, GroundFlag(*ancestor));
        if (drawn) {
            drawn->push_back(ancestor);
        }
        for (QObject* object : ancestor->children()) {
            if (object == next) {
                break;
            }
            auto* below = qobject_cast<QWidget*>(object);
            if (below && !below->isWindow() && !below->isHidden() &&
                below->geometry().intersects(area)) {
                RenderPart(*below, backdrop, area.translated(-below->pos()),
                           GroundFlag(*below) | QWidget::DrawChildren);
                if (drawn) {
                    drawn->push_back(below);
                }
            }
        }
    }
    // Opaque as it should be, in a format without alpha, so that painting it is a copy.
    QImage image = backdrop.toImage();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return backdrop;
            }
        }
    }
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
}

KeptGround::KeptGround(QWidget& owner) : m_owner(owner) {
    m_owner.installEventFilter(this);
}

void KeptGround::Repaint(const QRegion& region) {
    m_asked += region;
    m_owner.update(region);
}

bool KeptGround::Renew(const QPaintEvent& event, qreal devicePixelRatio) {
    const bool onlyAsked = (event.region() - m_asked).isEmpty();
    m_asked = QRegion();
    if (!m_stale && onlyAsked && !m_pixmap.isNull() &&
        m_pixmap.devicePixelRatio() == devicePixelRatio) {
        return false;
    }
    for (const QPointer<QWidget>& widget : m_drawn) {
        if (widget && widget != &m_owner) {
            widget->removeEventFilter(this);
        }
    }
    std::vector<QWidget*> drawn;
    ++g_renderingGrounds;
    m_pixmap = RenderBackdrop(m_owner, devicePixelRatio, &drawn);
    --g_renderingGrounds;
    m_drawn.assign(drawn.begin(), drawn.end());
    for (QWidget* widget : drawn) {
        widget->installEventFilter(this);
    }
    m_stale = false;
    return true;
}

// An ancestor or a sibling beneath whose repaint reaches the owner's place may have changed
// under it. Qt leaves the part under an opaque widget out of such a repaint (and sends the
// opaque widget none), so the repaint's outline is what tells.
bool KeptGround::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_owner) {
        // A hidden owner is not repainted: what it asked stays unpainted, and what is beneath
        // may change unseen.
        if (event->type() == QEvent::Hide) {
            m_asked = QRegion();
            m_stale = true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Paint && g_renderingGrounds == 0 && !m_stale) {
        auto* drawn = static_cast<QWidget*>(watched);
        const QWidget* window = m_owner.window();
        const QRect reach = static_cast<QPaintEvent*>(event)->region().boundingRect().translated(
            drawn->mapTo(window, QPoint()));
        if (reach.intersects(QRect(m_owner.mapTo(window, QPoint()), m_owner.size()))) {
            m_stale = true;
            m_owner.update();
        }
    }
    return QObject::eventFilter(watched, event);
}
