/*
 * A 20 ms timer polls for the active modal message box, even while its exec() blocks the caller,
 * and answers it after the hold.
 */
#include "errorboxcloser.h"

#include <QAbstractButton>
#include <QApplication>

#include <chrono>

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(20);
}

ErrorBoxCloser::ErrorBoxCloser(std::chrono::milliseconds hold) : m_hold(hold) {
    connect(&m_timer, &QTimer::timeout, this, &ErrorBoxCloser::Poll);
    m_timer.start(kPollInterval);
}

void ErrorBoxCloser::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        return;
    }
    if (box != m_box) {
        m_box = box;
        m_shownFor.start();
    }
    if (m_shownFor.elapsed() < m_hold.count()) {
        return;
    }
    // Cleared before the click so that a later box at the same address gets its own full hold.
    m_box = nullptr;
    texts << box->text();
    icons << box->icon();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    }
}
