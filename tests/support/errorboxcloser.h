#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>

// Watches for the modal error box while it lives, notes what it showed and clicks its OK.
class ErrorBoxCloser : public QObject {
public:
    // `hold`: how long a box stays open before OK is clicked.
    explicit ErrorBoxCloser(std::chrono::milliseconds hold = std::chrono::milliseconds(0));

    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    void Poll();
    QTimer m_timer;
    std::chrono::milliseconds m_hold;
    QElapsedTimer m_shownFor;
    QMessageBox* m_box = nullptr;
};
