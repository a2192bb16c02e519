/*
 * Operates the window as a user would, typing a port and clicking buttons, and reads the outcome
 * from the status panel, the log and the link's counters. The usual order is to open the port,
 * click, wait until the exchanges have ended and then read the log.
 */
#include "windowfixture.h"

#include "link/linkstatistics.h"
#include "link/serialcomm.h"
#include "ui/trafficlog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

WindowFixture::WindowFixture() : WindowFixture(rtu::MakePlatformSerialBackend()) {}

WindowFixture::WindowFixture(std::unique_ptr<rtu::SerialBackend> backend)
    : window(std::make_unique<TfrmRTUTest>(std::move(backend))) {
    window->show();
}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::Open() {
    return Open(QString::fromStdString(line.SlavePath()));
}

bool WindowFixture::Open(const QString& port) {
    window->Edit1->setText(port);
    Click("Button1");
    return window->StatusPanelText(1).contains(QStringLiteral("打开成功"));
}

void WindowFixture::Click(const char* buttonName) {
    auto* button = window->findChild<QPushButton*>(QString::fromLatin1(buttonName));
    Q_ASSERT(button);
    Click(button);
}

void WindowFixture::Click(QPushButton* button) {
    // A button on a tab page that isn't current is hidden and would not take the simulated click,
    // so its page comes to the front first.
    if (window->TabSheet2->isAncestorOf(button)) {
        window->PageControl1->setCurrentWidget(window->TabSheet2);
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList WindowFixture::LogLines() const {
    window->Log().Flush(); // as the event loop would before anyone looks
    const QString text = window->Memo1->toPlainText();
    // Splitting an empty text would give one empty line, not none.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

long WindowFixture::EndedExchanges() const {
    // Each way an exchange can end has its counter here. If one were left out, the sum would stay
    // below `sent` and WaitForExchanges would time out.
    const rtu::LinkStatistics& s = window->LinkStatistics();
    return s.answered + s.crcFailures + s.exceptions + s.otherAnswers + s.noAnswers;
}

bool WindowFixture::WaitForExchanges(std::chrono::milliseconds timeout) {
    // qWaitFor keeps the event loop running, so answers and timeouts are handled meanwhile. With
    // nothing outstanding it returns true at once.
    return QTest::qWaitFor([this] { return EndedExchanges() == window->LinkStatistics().sent; },
                           static_cast<int>(timeout.count()));
}
