#include "ui/errorbox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <exception>

namespace {

void ShowErrorBox(QWidget* owner, const QString& text) {
    QMessageBox::critical(owner, QCoreApplication::applicationName(), text);
}

} // namespace

void RunHandler(QWidget* owner, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(owner, QString::fromUtf8(error.what()));
    }
}
