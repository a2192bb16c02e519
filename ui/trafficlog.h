#pragma once

#include <QFile>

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

    void Append(const std::string& utf8Line);

private:
    QPlainTextEdit* m_memo = nullptr;
    std::unique_ptr<QFile> m_mirror;
};
