/*
 * Appends each line to a text box and, while a mirror file is set, to that file too. After a
 * failed write the file is dropped and lines go to the text box alone.
 */
#include "ui/trafficlog.h"

#include <QPlainTextEdit>

TrafficLog::TrafficLog(QPlainTextEdit* memo, int maxLines) : m_memo(memo) {
    m_memo->setMaximumBlockCount(maxLines);
}

void TrafficLog::SetMirror(std::unique_ptr<QFile> file) {
    m_mirror = std::move(file);
}

void TrafficLog::OnMirrorFailure(std::function<void(const QString&)> report) {
    m_reportMirrorFailure = std::move(report);
}

void TrafficLog::Append(const std::string& utf8Line) {
    m_memo->appendPlainText(QString::fromStdString(utf8Line));
    if (m_mirror) {
        WriteToMirror(utf8Line);
    }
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
