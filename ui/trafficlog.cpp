#include "ui/trafficlog.h"

#include <QPlainTextEdit>

TrafficLog::TrafficLog(QPlainTextEdit* memo, int maxLines) : m_memo(memo) {
    m_memo->setMaximumBlockCount(maxLines);
}

void TrafficLog::SetMirror(std::unique_ptr<QFile> file) {
    m_mirror = std::move(file);
}

void TrafficLog::Append(const std::string& utf8Line) {
    m_memo->appendPlainText(QString::fromStdString(utf8Line));
    if (m_mirror) {
        m_mirror->write(utf8Line.data(), static_cast<qint64>(utf8Line.size()));
        m_mirror->write("\n", 1);
        // Flushed per line so the file can be read while a long run goes on.
        m_mirror->flush();
    }
}
