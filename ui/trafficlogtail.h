#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QTextLayout;

// The end of the traffic log, drawn over Memo1's view while the view follows the end and nobody
// works in it: the newest paragraphs, laid out and drawn exactly as Memo1 draws them at its end,
// but only the lines that show. Memo1 keeps the whole text; it takes the new lines in batches
// while this covers it, and at once when the operator reaches for it.
class TrafficLogTail : public QWidget {
public:
    explicit TrafficLogTail(QPlainTextEdit* memo);
    ~TrafficLogTail() override;

    // Starts covering the view with these paragraphs, the last ones of Memo1's text;
    // startsText says whether the first of them is Memo1's first.
    void Cover(const QStringList& paragraphs, bool startsText);
    // Paragraphs appended at the end of the text, then the oldest lines beyond the limit gone,
    // as Memo1 will have them.
    void Add(const QStringList& paragraphs, int maxLines);
    void Uncover();
    bool Covers() const { return isVisible(); }

    // Called before the tail steps aside for the operator's hand (a click, the wheel, a drag
    // in Memo1's view) or for a view of another size; the event then goes on to the view.
    void OnReach(std::function<void()> reach) { m_reach = std::move(reach); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Paragraph;
    struct Placed {
        const Paragraph* paragraph;
        qreal y; // of its layout's top, in this widget
    };
    struct TopLine {
        std::size_t paragraph; // the first paragraph on screen
        int line;              // its first line on screen
    };
    TopLine FindTopLine() const;
    std::vector<Placed> Place() const;
    void ScrollFrom(const std::vector<Placed>& before);
    void Layout(Paragraph& paragraph) const;
    void DropUnseen();
    int LineTotal() const;

    QPlainTextEdit* m_memo;
    std::deque<std::unique_ptr<Paragraph>> m_paragraphs;
    bool m_startsText = false;
    std::function<void()> m_reach;
};
