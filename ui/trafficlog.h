#pragma once

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QTimer;
class TrafficLogTail;

// The traffic log behind Memo1: the system's lines are appended at the end, the oldest lines
// go once the limit is reached, and a copy of each line can go to a file.
//
// The lines of one handler (a poll writes eighteen) reach Memo1 together, once the event loop
// runs again or before it is run from inside a handler: one append and one trim instead of
// eighteen. A few lines share a paragraph, parted by line separators, which Memo1 shows, copies
// and returns (toPlainText) as line ends: a paragraph costs the text document some 300 bytes,
// so a paragraph per line would take most of the memory of a full log. The copy in the file is
// written at once, line by line.
//
// While Memo1's view follows the end and nobody works in it, a tail drawn over the view shows
// the new lines (it lays out only the lines that show), and Memo1 takes them in batches: text
// layout and painting are most of a poll's work otherwise. Flush, LineCount and the operator's
// first touch bring Memo1 up to date.
class TrafficLog {
public:
    // A day of automatic reading adds about three million lines; this keeps the last ~45
    // minutes of it (bench/windowpoll measures the poll's time and the memory at this size).
    static constexpr int kMaxLines = 100000;

    explicit TrafficLog(QPlainTextEdit* memo, int maxLines = kMaxLines);
    ~TrafficLog();
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;

    // Takes an open file; every later line is also written to it, UTF-8, one per line.
    void SetMirror(std::unique_ptr<QFile> file);
    // Called once, with a sentence for the operator, when a write to the file fails. The file is
    // then given up, so that it ends at the failure rather than having lines missing here and
    // there; the window's log goes on.
    void OnMirrorFailure(std::function<void(const QString&)> report);

    // Another limit (a soak or a bench with a smaller or larger log); applies from the next Flush.
    void SetMaxLines(int maxLines) { m_maxLines = maxLines; }

    void Append(const std::string& utf8Line);
    // Puts the lines appended so far into Memo1 now.
    void Flush();
    // Shows the lines appended so far now (on the tail where it covers Memo1): at the end of a
    // handler that also changed other widgets, they are then painted together.
    void Show();
    // Whether the tail covers Memo1's view (for the tests and the bench).
    bool TailCovers() const;
    // The lines Memo1 holds, typed ones included (after a Flush).
    int LineCount();

    // Lines Memo1 takes at once while the tail covers it: a few seconds of automatic reading.
    static constexpr int kBatchLines = 360;

private:
    bool TailWanted() const;
    void CoverWithTail();
    void UncoverForOperator();
    void WriteToMemo(const QString& text, int separators);
    void AppendAtEnd(const QString& text);
    void WriteBatch();
    void WriteToMirror(const std::string& utf8Line);
    void TrimOldest();
    void CountSeparators();

    QPlainTextEdit* m_memo = nullptr;
    int m_maxLines = kMaxLines;
    QString m_pending; // lines not yet in Memo1, parted by line separators and paragraph ends
    int m_pendingLines = 0;
    int m_pendingSeparators = 0;
    // Lines shown by the tail, not yet in Memo1, in the same paragraphs.
    QString m_batch;
    int m_batchLines = 0;
    int m_batchSeparators = 0;
    QPointer<TrafficLogTail> m_tail; // a child of Memo1's view
    QMetaObject::Connection m_watchScroll;
    QMetaObject::Connection m_watchFocus;
    // Line separators in Memo1: its lines are its paragraphs and these. Counted again after the
    // operator has edited the text.
    int m_separators = 0;
    bool m_editedByOperator = false;
    bool m_ownEdit = false;
    QPointer<QTimer> m_flushTimer;
    QMetaObject::Connection m_watchEdits;
    std::unique_ptr<QFile> m_mirror;
    std::function<void(const QString&)> m_reportMirrorFailure;
};
