#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Watches for the modal error box while it lives, notes what it showed and clicks its OK.
class ErrorBoxCloser : public QObject {
public:
    ErrorBoxCloser();

    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    void Poll();
    QTimer m_timer;
};
