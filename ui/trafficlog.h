#pragma once

#include <QFile>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QTimer;

// The traffic log behind Memo1: the system's lines are appended at the end, the oldest lines
// go once the limit is reached, and a copy of each line can go to a file.
//
// The lines of one handler (a poll writes eighteen) reach Memo1 together, once the event loop
// runs again or before it is run from inside a handler: one append, one layout and one trim of
// the oldest lines instead of eighteen. The copy in the file is written at once, line by line.
class TrafficLog {
public:
    // A day of automatic reading adds about three million lines; this keeps the last ~45
    // minutes of it (bench/bench_trafficlog measures append time and memory at this size).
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

    void Append(const std::string& utf8Line);
    // Puts the lines appended so far into Memo1 now.
    void Flush();

private:
    void WriteToMirror(const std::string& utf8Line);

    QPlainTextEdit* m_memo = nullptr;
    QString m_pending; // lines not yet in Memo1, each but the first after a line end
    bool m_anyPending = false;
    QPointer<QTimer> m_flushTimer;
    std::unique_ptr<QFile> m_mirror;
    std::function<void(const QString&)> m_reportMirrorFailure;
};
