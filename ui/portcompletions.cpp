#include "ui/portcompletions.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>
#include <QStringListModel>

#ifdef Q_OS_WIN
#include "link/winportnames.h"
#else
#include <QSerialPortInfo>
#endif

QStringList SerialPortNames() {
    QStringList names;
#ifdef Q_OS_WIN
    // The Qt for Windows this tool ships has no Serial Port module.
    for (const std::string& port : rtu::WindowsSerialPortNames()) {
        names << QString::fromStdString(port);
    }
#else
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        names << port.systemLocation();
    }
#endif
    return names;
}

PortCompletions::PortCompletions(QLineEdit* edit, PortLister listPorts)
    : QObject(edit), m_edit(edit), m_model(new QStringListModel(this)),
      m_listPorts(std::move(listPorts)) {
    auto* completer = new QCompleter(m_model, edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edit->setCompleter(completer);
    Refresh();
    edit->installEventFilter(this);
    // The line edit hands each edit to its completer right after this signal; a list read here
    // is the one the popup opens with. While the popup is open it already shows a fresh list.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (!m_edit->completer()->popup()->isVisible()) {
            Refresh();
        }
    });
}

QStringList PortCompletions::Offered() const {
    return m_model->stringList();
}

bool PortCompletions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::FocusIn) {
        Refresh();
    }
    return QObject::eventFilter(watched, event);
}

void PortCompletions::Refresh() {
    const QStringList ports = m_listPorts();
    if (ports != m_model->stringList()) {
        m_model->setStringList(ports);
    }
}
