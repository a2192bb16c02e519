#include "ui/trafficlog.h"

#include "ui/trafficlogtail.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr QChar kLineSeparator = QChar::LineSeparator;
// Lines per paragraph: fewer paragraphs take less memory, longer ones more time to lay out (at
// six, a full log takes about a third of the memory of a paragraph per line and a poll's lines
// about a quarter more time than a paragraph per line; eighteen would take twice the time).
constexpr int kLinesPerParagraph = 6;

// Memo1's paragraphs in a text it is given: it starts a new one at each of these.
QStringList SplitParagraphs(const QString& text) {
    QStringList paragraphs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            paragraphs << text.mid(start, i - start);
            start = i + 1;
        }
    }
    paragraphs << text.mid(start);
    return paragraphs;
}

} // namespace

TrafficLog::TrafficLog(QPlainTextEdit* memo, int maxLines)
    : m_memo(memo), m_maxLines(maxLines), m_flushTimer(new QTimer(memo)) {
    // No undo history: it would keep every line ever appended.
    m_memo->document()->setUndoRedoEnabled(false);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(0);
    QObject::connect(m_flushTimer, &QTimer::timeout, m_memo, [this] { Show(); });
    m_tail = new TrafficLogTail(m_memo);
    m_tail->OnReach([this] { UncoverForOperator(); });
    m_watchScroll = QObject::connect(m_memo->verticalScrollBar(), &QScrollBar::valueChanged, m_memo,
                                     [this](int value) {
                                         if (!m_ownEdit && m_tail->Covers() &&
                                             value < m_memo->verticalScrollBar()->maximum()) {
                                             UncoverForOperator();
                                         }
                                     });
    m_watchFocus = QObject::connect(qApp, &QApplication::focusChanged, m_memo,
                                    [this](QWidget*, QWidget* now) {
                                        if (now == m_memo) {
                                            UncoverForOperator();
                                        }
                                    });
    m_watchEdits = QObject::connect(m_memo->document(), &QTextDocument::contentsChange, m_memo,
                                    [this](int, int, int) {
                                        if (!m_ownEdit) {
                                            m_editedByOperator = true;
                                        }
                                    });
}

TrafficLog::~TrafficLog() {
    QObject::disconnect(m_watchEdits);
    QObject::disconnect(m_watchScroll);
    QObject::disconnect(m_watchFocus);
    delete m_flushTimer;
    delete m_tail;
}

void TrafficLog::SetMirror(std::unique_ptr<QFile> file) {
    m_mirror = std::move(file);
}

void TrafficLog::OnMirrorFailure(std::function<void(const QString&)> report) {
    m_reportMirrorFailure = std::move(report);
}

void TrafficLog::Append(const std::string& utf8Line) {
    if (m_pendingLines % kLinesPerParagraph != 0) {
        m_pending += kLineSeparator;
        ++m_pendingSeparators;
    } else if (m_pendingLines > 0) {
        m_pending += QLatin1Char('\n');
    } else {
        m_flushTimer->start();
    }
    m_pending += QString::fromStdString(utf8Line);
    ++m_pendingLines;
    if (m_mirror) {
        WriteToMirror(utf8Line);
    }
}

// The lines appended since the event loop last ran: to the tail where it covers Memo1's view
// (and to Memo1 with the next batch), else to Memo1.
void TrafficLog::Show() {
    if (m_pendingLines == 0) {
        return;
    }
    m_flushTimer->stop();
    if (!m_tail->Covers() && TailWanted()) {
        CoverWithTail();
    }
    if (!m_tail->Covers()) {
        WriteToMemo(m_pending, m_pendingSeparators);
    } else {
        m_tail->Add(SplitParagraphs(m_pending), m_maxLines);
        if (m_batchLines > 0) {
            m_batch += QLatin1Char('\n');
        }
        m_batch += m_pending;
        m_batchLines += m_pendingLines;
        m_batchSeparators += m_pendingSeparators;
        if (m_batchLines >= kBatchLines) {
            WriteBatch();
        }
    }
    m_pending.clear();
    m_pendingLines = 0;
    m_pendingSeparators = 0;
}

void TrafficLog::Flush() {
    Show();
    WriteBatch();
}

bool TrafficLog::TailCovers() const {
    return m_tail && m_tail->Covers();
}

// Nobody reads back, selects or types in Memo1, and it shows its end.
bool TrafficLog::TailWanted() const {
    const QScrollBar* bar = m_memo->verticalScrollBar();
    const QWidget* view = m_memo->viewport();
    return m_memo->isVisible() && view->updatesEnabled() && view->height() > 0 &&
           !m_memo->hasFocus() && !m_memo->textCursor().hasSelection() &&
           bar->value() >= bar->maximum();
}

// The tail starts with Memo1's last paragraphs, enough of them to fill the view.
void TrafficLog::CoverWithTail() {
    const QTextDocument& document = *m_memo->document();
    QStringList paragraphs;
    QTextBlock block = document.lastBlock();
    if (!document.isEmpty()) {
        // A line is at least half a line spacing high, whatever font its characters take.
        const int wanted = 2 * m_memo->viewport()->height() /
                               std::max(1, m_memo->fontMetrics().lineSpacing()) + 2;
        for (int lines = 0; block.isValid() && lines < wanted; block = block.previous()) {
            const QString text = block.text();
            paragraphs.prepend(text);
            lines += 1 + static_cast<int>(text.count(kLineSeparator));
        }
    }
    m_tail->Cover(paragraphs, !block.isValid() || document.isEmpty());
}

// The operator's hand on Memo1: it takes the lines the tail showed, and shows itself.
void TrafficLog::UncoverForOperator() {
    if (!m_tail || !m_tail->Covers()) {
        return;
    }
    WriteBatch();
    m_tail->Uncover();
}

void TrafficLog::WriteBatch() {
    if (m_batchLines == 0) {
        return;
    }
    const QString batch = std::exchange(m_batch, QString());
    const int separators = std::exchange(m_batchSeparators, 0);
    m_batchLines = 0;
    WriteToMemo(batch, separators);
}

// Memo1's appendPlainText without its walk from the text's first paragraph to the end: that
// walk lays the first paragraph out again after each trim and, when it was the widest, measures
// every paragraph of a full log to find the next widest.
void TrafficLog::AppendAtEnd(const QString& text) {
    QTextDocument& document = *m_memo->document();
    const QTextCursor own = m_memo->textCursor();
    const QTextBlock last = document.lastBlock();
    QTextCursor cursor(last);
    cursor.beginEditBlock(); // in an edit block the cursor is placed without a layout
    cursor.setPosition(last.position() + last.length() - 1);
    if (document.isEmpty()) {
        cursor.setCharFormat(own.charFormat());
    } else {
        cursor.insertBlock(own.blockFormat(), own.charFormat());
    }
    cursor.insertText(text);
    cursor.endEditBlock();
}

void TrafficLog::WriteToMemo(const QString& text, int separators) {
    if (m_editedByOperator) {
        CountSeparators();
    }
    m_ownEdit = true;
    // A view that shows the end follows it. Scrolling a visible view works out the height of
    // every paragraph it passes, laying out all the new lines, though a poll's lines are more
    // than the view holds; with the view's painting held meanwhile it only moves its top, and
    // then lays out and paints just the lines it shows.
    QScrollBar* bar = m_memo->verticalScrollBar();
    QWidget* viewport = m_memo->viewport();
    const bool follow = m_memo->isVisible() && bar->value() >= bar->maximum();
    const bool holdPainting = follow && viewport->updatesEnabled();
    if (holdPainting) {
        viewport->setUpdatesEnabled(false);
    }
    AppendAtEnd(text);
    if (follow) {
        bar->setValue(bar->maximum());
    }
    m_separators += separators;
    TrimOldest();
    if (holdPainting) {
        viewport->setUpdatesEnabled(true); // and paints it whole, as the scroll did
    }
    m_ownEdit = false;
}

int TrafficLog::LineCount() {
    WriteBatch();
    if (m_memo->document()->isEmpty()) {
        return 0;
    }
    if (m_editedByOperator) {
        CountSeparators();
    }
    return m_memo->document()->blockCount() + m_separators;
}

void TrafficLog::CountSeparators() {
    m_separators = 0;
    for (QTextBlock block = m_memo->document()->begin(); block.isValid(); block = block.next()) {
        m_separators += static_cast<int>(block.text().count(kLineSeparator));
    }
    m_editedByOperator = false;
}

// Removes the oldest lines beyond the limit in one edit, and keeps a view that was scrolled back
// on the text it showed.
void TrafficLog::TrimOldest() {
    QTextDocument& document = *m_memo->document();
    int excess = document.blockCount() + m_separators - m_maxLines;
    if (excess <= 0) {
        return;
    }
    int cut = 0;
    int separatorsCut = 0;
    for (QTextBlock block = document.begin(); block.isValid() && excess > 0; block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = text.indexOf(kLineSeparator); i >= 0 && excess > 0;
             i = text.indexOf(kLineSeparator, i + 1)) {
            cut = block.position() + static_cast<int>(i) + 1;
            ++separatorsCut;
            --excess;
        }
        if (excess > 0) {
            cut = block.next().position(); // the whole paragraph with its end
            --excess;
        }
    }

    // The scroll bar counts visual lines, as far as the paragraphs are laid out: the view keeps
    // its top paragraph and the line in it.
    QScrollBar* bar = m_memo->verticalScrollBar();
    const bool showsEnd = bar->value() >= bar->maximum();
    const QTextBlock top = document.findBlockByLineNumber(bar->value());
    const int topPosition = top.position();
    const int linesIntoTop = bar->value() - top.firstLineNumber();
    QTextCursor cursor(&document);
    // In an edit block the cursor does not lay out the oldest paragraph to find its place on
    // screen, twice.
    cursor.beginEditBlock();
    cursor.setPosition(cut, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    m_separators -= separatorsCut;
    if (showsEnd) {
        return;
    }
    if (topPosition < cut) {
        bar->setValue(0); // the view showed the oldest lines: it shows the oldest left
        return;
    }
    const QTextBlock moved = document.findBlock(topPosition - cut);
    bar->setValue(moved.firstLineNumber() + linesIntoTop);
}

void TrafficLog::WriteToMirror(const std::string& utf8Line) {
    const std::string line = utf8Line + '\n';
    const qint64 size = static_cast<qint64>(line.size());
    // Flushed per line so the file can be read while a long run goes on.
    if (m_mirror->write(line.data(), size) == size && m_mirror->flush()) {
        return;
    }
    // Built before the reset, which destroys the file together with its name and error text.
    const QString report =
        QStringLiteral("Cannot write the log file %1: %2. The window's log goes on; the file gets "
                       "no further lines.")
            .arg(m_mirror->fileName(), m_mirror->errorString());
    // Dropped before the report runs, so a callback that appends a line itself does not write to
    // the failed file again.
    m_mirror.reset();
    if (m_reportMirrorFailure) {
        m_reportMirrorFailure(report);
    }
}
