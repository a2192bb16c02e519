#include "ui/trafficlogtail.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr QChar kLineSeparator = QChar::LineSeparator;

} // namespace

struct TrafficLogTail::Paragraph {
    QString text;
    std::unique_ptr<QTextLayout> layout; // null until it is needed on screen
    qreal height = 0;
};

TrafficLogTail::TrafficLogTail(QPlainTextEdit* memo) : QWidget(memo->viewport()), m_memo(memo) {
    // Every pixel is drawn here: Memo1's view under it is not painted at all.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // The mouse reaches Memo1's view beneath, which this watches.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    memo->viewport()->installEventFilter(this);
}

TrafficLogTail::~TrafficLogTail() = default;

void TrafficLogTail::Cover(const QStringList& paragraphs, bool startsText) {
    m_paragraphs.clear();
    for (const QString& text : paragraphs) {
        auto paragraph = std::make_unique<Paragraph>();
        paragraph->text = text;
        m_paragraphs.push_back(std::move(paragraph));
    }
    m_startsText = startsText;
    setGeometry(m_memo->viewport()->rect());
    DropUnseen();
    show();
    raise();
}

void TrafficLogTail::Add(const QStringList& paragraphs, int maxLines) {
    const std::vector<Placed> before = isVisible() ? Place() : std::vector<Placed>();
    for (const QString& text : paragraphs) {
        auto paragraph = std::make_unique<Paragraph>();
        paragraph->text = text;
        m_paragraphs.push_back(std::move(paragraph));
    }
    // Only a log smaller than the view reaches its limit here; Memo1 cuts its oldest lines as
    // this does.
    for (int excess = LineTotal() - maxLines; excess > 0 && !m_paragraphs.empty();) {
        Paragraph& oldest = *m_paragraphs.front();
        const qsizetype end = oldest.text.indexOf(kLineSeparator);
        if (end < 0) {
            m_paragraphs.pop_front();
        } else {
            auto rest = std::make_unique<Paragraph>();
            rest->text = oldest.text.mid(end + 1);
            m_paragraphs.front() = std::move(rest);
        }
        --excess;
    }
    DropUnseen();
    ScrollFrom(before);
}

// The lines still on screen move up by what the new ones pushed out: their pixels are moved,
// and only the new lines and what lies below them are drawn.
void TrafficLogTail::ScrollFrom(const std::vector<Placed>& before) {
    const std::vector<Placed> after = Place();
    qreal shift = 0;
    qreal newFrom = -1;
    for (const Placed& now : after) {
        const auto was = std::find_if(before.begin(), before.end(), [&now](const Placed& p) {
            return p.paragraph == now.paragraph;
        });
        if (was == before.end()) {
            break;
        }
        shift = was->y - now.y;
        newFrom = now.y + now.paragraph->height;
    }
    const int dy = static_cast<int>(shift);
    if (newFrom < 0 || dy != shift || dy < 0 || dy >= height()) {
        update();
        return;
    }
    if (dy > 0) {
        scroll(0, -dy);
    }
    const int from = std::max(0, static_cast<int>(std::floor(newFrom)));
    update(QRect(0, from, width(), height() - from));
}

void TrafficLogTail::Uncover() {
    hide();
    m_paragraphs.clear();
}

int TrafficLogTail::LineTotal() const {
    int lines = 0;
    for (const auto& paragraph : m_paragraphs) {
        lines += 1 + static_cast<int>(paragraph->text.count(kLineSeparator));
    }
    return lines;
}

// As Memo1 lays out a paragraph: the document's font and text option, its width less the
// margins, the lines' leading included.
void TrafficLogTail::Layout(Paragraph& paragraph) const {
    if (paragraph.layout) {
        return;
    }
    const QTextDocument& document = *m_memo->document();
    const qreal margin = document.documentMargin();
    qreal width = 0; // no wrapping
    if (m_memo->lineWrapMode() == QPlainTextEdit::WidgetWidth) {
        width = m_memo->viewport()->width();
    }
    if (width <= 0) {
        width = qreal(INT_MAX);
    }
    width -= 2 * margin;

    paragraph.layout = std::make_unique<QTextLayout>(paragraph.text, document.defaultFont());
    QTextLayout& layout = *paragraph.layout;
    layout.setTextOption(document.defaultTextOption());
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, y));
        y += line.height();
        if (line.leading() < 0) {
            y += std::ceil(line.leading());
        }
    }
    layout.endLayout();
    paragraph.height = layout.boundingRect().bottom();
}

// Memo1 shows, from its top, as many whole lines as fit above its bottom margin, the last one
// last: found from the bottom up, as Memo1 finds the top line of its last page.
TrafficLogTail::TopLine TrafficLogTail::FindTopLine() const {
    const qreal margin = m_memo->document()->documentMargin();
    const qreal visible = height() - margin - 1;
    qreal y = 0;
    TopLine top{m_paragraphs.size(), 0};
    while (top.paragraph > 0) {
        Paragraph& paragraph = *m_paragraphs[top.paragraph - 1];
        Layout(paragraph);
        y += paragraph.height + (top.paragraph == m_paragraphs.size() ? margin : 0);
        --top.paragraph;
        if (y > visible) {
            const QTextLayout& layout = *paragraph.layout;
            while (y > visible && top.line < layout.lineCount()) {
                y -= layout.lineAt(top.line++).height();
            }
            break;
        }
    }
    return top;
}

// The paragraphs above the top line are of no more use here.
void TrafficLogTail::DropUnseen() {
    const std::size_t top = FindTopLine().paragraph;
    if (top > 0) {
        m_paragraphs.erase(m_paragraphs.begin(), m_paragraphs.begin() + static_cast<long>(top));
        m_startsText = false;
    }
}

// Where the paragraphs on screen start, from the top down.
std::vector<TrafficLogTail::Placed> TrafficLogTail::Place() const {
    std::vector<Placed> placed;
    if (m_paragraphs.empty()) {
        return placed;
    }
    const auto [top, topLine] = FindTopLine();
    // The top line at the top of the view; the text's first line below the top margin.
    qreal offset = 0;
    if (topLine > 0) {
        offset = -m_paragraphs[top]->layout->lineAt(topLine - 1).naturalTextRect().bottom();
    } else if (top == 0 && m_startsText) {
        offset = m_memo->document()->documentMargin();
    }
    for (std::size_t i = top; i < m_paragraphs.size() && offset <= height(); ++i) {
        placed.push_back({m_paragraphs[i].get(), offset});
        offset += m_paragraphs[i]->height;
    }
    return placed;
}

void TrafficLogTail::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QWidget& view = *m_memo->viewport();
    painter.fillRect(event->rect(), view.palette().brush(view.backgroundRole()));
    painter.setPen(m_memo->palette().text().color());
    const QRectF clip = event->rect();
    for (const Placed& p : Place()) {
        if (p.y + p.paragraph->height >= clip.top() && p.y <= clip.bottom()) {
            p.paragraph->layout->draw(&painter, QPointF(0, p.y), {}, clip);
        }
    }
}

// Memo1's view is about to take the operator's hand, or to wrap its lines anew: Memo1 first takes
// the lines shown here, so that a click lands on the line it was aimed at.
bool TrafficLogTail::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_memo->viewport() || !isVisible() || !m_reach) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Resize:
        m_reach();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
