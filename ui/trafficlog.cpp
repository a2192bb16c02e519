#include "ui/trafficlog.h"

#include <QPlainTextEdit>
#include <QTimer>

TrafficLog::TrafficLog(QPlainTextEdit* memo, int maxLines)
    : m_memo(memo), m_flushTimer(new QTimer(memo)) {
    m_memo->setMaximumBlockCount(maxLines);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(0);
    QObject::connect(m_flushTimer, &QTimer::timeout, m_memo, [this] { Flush(); });
}

TrafficLog::~TrafficLog() {
    delete m_flushTimer;
}

void TrafficLog::SetMirror(std::unique_ptr<QFile> file) {
    m_mirror = std::move(file);
}

void TrafficLog::OnMirrorFailure(std::function<void(const QString&)> report) {
    m_reportMirrorFailure = std::move(report);
}

void TrafficLog::Append(const std::string& utf8Line) {
    if (m_anyPending) {
        m_pending += QLatin1Char('\n');
    }
    m_pending += QString::fromStdString(utf8Line);
    if (!m_anyPending) {
        m_anyPending = true;
        m_flushTimer->start();
    }
    if (m_mirror) {
        WriteToMirror(utf8Line);
    }
}

void TrafficLog::Flush() {
    if (!m_anyPending) {
        return;
    }
    m_flushTimer->stop();
    // Each line end becomes a line of Memo1 as appending line by line would make it; the oldest
    // lines beyond the limit go in the same edit.
    m_memo->appendPlainText(m_pending);
    m_pending.clear();
    m_anyPending = false;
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
