#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QEvent;
class QLineEdit;
class QStringListModel;

// The machine's serial ports, as the operator types them into the port field: the device name on
// Windows ("COM3"), the full path elsewhere ("/dev/ttyUSB0").
QStringList SerialPortNames();

// Offers the machine's serial ports as completions of a free-text port field. The list is read
// again when the field takes focus and when its completion list is about to open, so that an
// adapter plugged in after start is offered too.
class PortCompletions : public QObject {
public:
    using PortLister = std::function<QStringList()>;

    explicit PortCompletions(QLineEdit* edit, PortLister listPorts = SerialPortNames);

    QStringList Offered() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refresh();

    QLineEdit* m_edit = nullptr;
    QStringListModel* m_model = nullptr;
    PortLister m_listPorts;
};
