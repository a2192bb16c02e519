#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;

// The traffic log behind Memo1: the system's lines are appended at the end, the oldest lines
// go once the limit is reached, and a copy of each line can go to a file.
class TrafficLog {
public:
    // A day of automatic reading adds about three million lines; this keeps the last ~45
    // minutes of it (bench/bench_trafficlog measures append time and memory at this size).
    static constexpr int kMaxLines = 100000;

    explicit TrafficLog(QPlainTextEdit* memo, int maxLines = kMaxLines);

    // Takes an open file; every later line is also written to it, UTF-8, one per line.
    void SetMirror(std::unique_ptr<QFile> file);
    // Called once, with a sentence for the operator, when a write to the file fails. The file is
    // then given up, so that it ends at the failure rather than having lines missing here and
    // there; the window's log goes on.
    void OnMirrorFailure(std::function<void(const QString&)> report);

    void Append(const std::string& utf8Line);

private:
    void WriteToMirror(const std::string& utf8Line);

    QPlainTextEdit* m_memo = nullptr;
    std::unique_ptr<QFile> m_mirror;
    std::function<void(const QString&)> m_reportMirrorFailure;
};
