#include "ui/trafficlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {

constexpr QChar kLineSeparator = QChar::LineSeparator;
// Lines per paragraph: fewer paragraphs take less memory, longer ones more time to lay out (at
// six, a full log takes about a third of the memory of a paragraph per line and a poll's lines
// about a quarter more time than a paragraph per line; eighteen would take twice the time).
constexpr int kLinesPerParagraph = 6;

} // namespace

TrafficLog::TrafficLog(QPlainTextEdit* memo, int maxLines)
    : m_memo(memo), m_maxLines(maxLines), m_flushTimer(new QTimer(memo)) {
    // No undo history: it would keep every line ever appended.
    m_memo->document()->setUndoRedoEnabled(false);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(0);
    QObject::connect(m_flushTimer, &QTimer::timeout, m_memo, [this] { Flush(); });
    m_watchEdits = QObject::connect(m_memo->document(), &QTextDocument::contentsChange, m_memo,
                                    [this](int, int, int) {
                                        if (!m_ownEdit) {
                                            m_editedByOperator = true;
                                        }
                                    });
}

TrafficLog::~TrafficLog() {
    QObject::disconnect(m_watchEdits);
    delete m_flushTimer;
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

void TrafficLog::Flush() {
    if (m_pendingLines == 0) {
        return;
    }
    m_flushTimer->stop();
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
    const bool holdPainting =
        m_memo->isVisible() && viewport->updatesEnabled() && bar->value() >= bar->maximum();
    if (holdPainting) {
        viewport->setUpdatesEnabled(false);
    }
    m_memo->appendPlainText(m_pending);
    m_separators += m_pendingSeparators;
    m_pending.clear();
    m_pendingLines = 0;
    m_pendingSeparators = 0;
    TrimOldest();
    if (holdPainting) {
        viewport->setUpdatesEnabled(true); // and paints it whole, as the scroll did
    }
    m_ownEdit = false;
}

int TrafficLog::LineCount() {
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
    const QString report =
        QStringLiteral("Cannot write the log file %1: %2. The window's log goes on; the file gets "
                       "no further lines.")
            .arg(m_mirror->fileName(), m_mirror->errorString());
    m_mirror.reset();
    if (m_reportMirrorFailure) {
        m_reportMirrorFailure(report);
    }
}
