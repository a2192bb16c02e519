/*
 * Polls from a timer, which keeps firing inside the event loop of a modal box, so it can close a
 * box that the test's own call is still blocked on.
 */
#include "errorboxcloser.h"

#include <QAbstractButton>
#include <QApplication>

#include <chrono>

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(20);
}

ErrorBoxCloser::ErrorBoxCloser() {
    connect(&m_timer, &QTimer::timeout, this, &ErrorBoxCloser::Poll);
    m_timer.start(kPollInterval);
}

void ErrorBoxCloser::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        return;
    }
    // Noted before the click, which closes the box.
    texts << box->text();
    icons << box->icon();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    }
}
