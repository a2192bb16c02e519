/*
 * Stops exceptions from event handlers at the call and shows their text in a modal box that
 * belongs to the owner. RunHandler drops an error while such a box is open, whereas
 * ShowErrorBoxWhenFree waits for the box to finish and tries again. Both recognise an open box by
 * the object name that ShowErrorBox gives it, so no separate flag has to be kept.
 */
#include "ui/errorbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>

namespace {

const QString kErrorBoxName = QStringLiteral("ErrorBox");

QMessageBox* OpenErrorBox(const QWidget* owner) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box && box->isVisible() && box->parentWidget() == owner &&
            box->objectName() == kErrorBoxName) {
            return box;
        }
    }
    return nullptr;
}

void ShowErrorBox(QWidget* owner, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, owner);
    box->setObjectName(kErrorBoxName);
    // The owner may be closed and destroyed while the box is open, taking the box with it.
    const QPointer<QMessageBox> alive(box);
    box->exec();
    // Null if the owner has already destroyed the box, and deleting null does nothing.
    delete alive.data();
}

} // namespace

void RunHandler(QWidget* owner, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        if (!OpenErrorBox(owner)) {
            ShowErrorBox(owner, QString::fromUtf8(error.what()));
        }
    }
}

void ShowErrorBoxWhenFree(QWidget* owner, const QString& text) {
    QTimer::singleShot(0, owner, [owner, text] {
        if (QMessageBox* open = OpenErrorBox(owner)) {
            // The retry goes through the zero timer again: of two waiting reports, the first opens
            // its box and the second finds it and waits once more.
            QObject::connect(
                open, &QDialog::finished, owner,
                [owner, text] { ShowErrorBoxWhenFree(owner, text); }, Qt::SingleShotConnection);
            return;
        }
        ShowErrorBox(owner, text);
    });
}
