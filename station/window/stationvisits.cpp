// A socket's visits as the window shows them: the scan handed to the socket's visit, the
// check started, stopped and finished, and the socket made ready for the next module.
#include "station/window/stationwindow.h"

#include "check/marginal.h"
#include "check/reporttexts.h"
#include "station/stationwords.h"
#include "station/window/busygrid.h"
#include "station/window/elidedlabel.h"
#include "station/window/problemtexts.h"
#include "station/window/qtext.h"
#include "station/window/stationlook.h"
#include "station/window/stationtexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace rtu::station {

bool StationWindow::Running() const {
    for (const auto& pane : m_panes) {
        if (pane->run.Running()) {
            return true;
        }
    }
    return false;
}

// A scan as the socket hands it to its visit: the fields of the one socket as the operator left
// them, or a socket's own settings (over the plan's [line]).
Scan StationWindow::ScanIn(int socket) const {
    const SocketPane& pane = Pane(socket);
    Scan scan;
    scan.serial = pane.serial->text().trimmed().toStdString();
    scan.operatorId = m_operator->text().trimmed().toStdString();
    scan.socket = pane.setup.name;
    if (Grid()) {
        scan.line = pane.setup.line;
    } else {
        scan.line.port = m_port->text().trimmed().toStdString();
        scan.line.baud = m_baud->currentText().trimmed().toStdString();
        scan.line.format = m_format->text().trimmed().toStdString();
        scan.line.address = m_address->text().trimmed().toStdString();
    }
    return scan;
}

VisitGround StationWindow::Ground(int socket) {
    VisitGround ground;
    ground.plan = m_plan ? &*m_plan : nullptr;
    ground.planError = m_planError.toStdString();
    ground.books = &m_books;
    ground.board = &m_board;
    ground.socket = static_cast<std::size_t>(socket);
    return ground;
}

// The socket hands the scan to its visit and shows where the visit ends.
void StationWindow::StartClicked(int socket) {
    SocketPane& pane = Pane(socket);
    if (pane.run.Running()) {
        return;
    }
    const Visit::Stage stage = pane.visit.Begin(ScanIn(socket), Ground(socket));
    ShowTally(); // with what other programs appended to the results file since the last look
    AddOthersToRecent();
    switch (stage) {
    case Visit::Stage::Refused:
        return ShowHold(socket, pane.visit.Hold());
    case Visit::Stage::Repair:
        return SendToRepair(socket);
    case Visit::Stage::Asking:
        if (!AskAgain(socket)) {
            return ReadyForNext(socket, QString());
        }
        break;
    default:
        break;
    }
    StartCheck(socket);
}

void StationWindow::ShowHold(int socket, const StartProblem& hold) {
    SocketPane& pane = Pane(socket);
    switch (hold.kind) {
    case StartProblem::Kind::SerialMissing:
        pane.detail->setText(T(texts::kSerialMissing));
        pane.serial->setFocus();
        return;
    case StartProblem::Kind::OperatorMissing:
        pane.detail->setText(T(texts::kOperatorMissing));
        m_operator->setFocus();
        return;
    case StartProblem::Kind::SerialBusy:
        return Refuse(socket, T(texts::kSerialBusy),
                      T(texts::kSerialBusyDetail)
                          .arg(Q(pane.visit.Scanned().serial),
                               Q(Pane(static_cast<int>(hold.busyIn)).setup.name)));
    case StartProblem::Kind::SerialRefused:
        return Refuse(socket, T(texts::kSerialRefused),
                      Q(ScanProblemText(hold.scan, ScanField::Serial, m_plan->station)));
    case StartProblem::Kind::OperatorRefused:
        Refuse(socket, T(texts::kOperatorRefused),
               Q(ScanProblemText(hold.scan, ScanField::Operator, m_plan->station)));
        m_operator->setFocus();
        m_operator->selectAll();
        return;
    default:
        return Refuse(socket, StartProblemBanner(hold.kind), Q(hold.reason));
    }
}

// The same module as the last one judged: tested again only when the operator says so.
bool StationWindow::AskAgain(int socket) {
    SocketPane& pane = Pane(socket);
    const auto answer = QMessageBox::question(
        this, T(texts::kRepeatTitle), T(texts::kRepeatQuestion).arg(Q(pane.visit.Scanned().serial)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Another socket may have taken the module while the question was open.
    return pane.visit.Answer(answer == QMessageBox::Yes, Ground(socket)) == Visit::Stage::Accepted;
}

void StationWindow::StartCheck(int socket) {
    SocketPane& pane = Pane(socket);
    const QString serial = Q(pane.visit.Scanned().serial);
    pane.steps->setRowCount(0);
    if (pane.fullSteps) {
        pane.fullSteps->setRowCount(0);
    }
    pane.runRetries->clear();
    statusBar()->clearMessage(); // says where the last module's record went: not this one's
    ShowBanner(pane, State::Running, T(texts::kRunning), QString(), serial);
    pane.serial->setEnabled(false);
    pane.start->setEnabled(false);
    // The plan and the line stay as the checks running were started with.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_choosePlan, m_port, m_baud, m_format, m_address}) {
        control->setEnabled(false);
    }
    if (!Grid()) {
        m_operator->setEnabled(false);
    }
    pane.stop->setEnabled(true);
    m_board.Started(static_cast<std::size_t>(socket), pane.visit.Scanned().serial);
    if (m_stopAll) {
        m_stopAll->setEnabled(!m_stoppingAll);
    }
    pane.visit.Started();
    if (m_scanNotice) {
        m_scanNotice->SetFullText({}); // a module taken: the last refusal is history
    }
    pane.run.Start(*m_plan, *pane.visit.Line());
    FocusAfterStart(socket);
}

// On to the next idle socket, so that one scanner loads the sockets in turn.
void StationWindow::FocusAfterStart(int socket) {
    if (!Grid()) {
        return;
    }
    if (const auto next = m_board.NextIdle(static_cast<std::size_t>(socket))) {
        SerialEdit(static_cast<int>(*next))->setFocus();
        SerialEdit(static_cast<int>(*next))->selectAll();
    } else {
        m_socketGrid->setFocus();
    }
}

// A badge scan ends with Enter too: on to the first socket free for a module. With every socket
// busy the grid holds the keyboard, as after a start: the module scanned next is said to be
// refused, never appended to the operator, and the first socket to finish takes the focus.
void StationWindow::FocusAfterBadge() {
    if (!Grid()) {
        SerialEdit(0)->setFocus();
        return;
    }
    if (const auto free = m_board.NextIdle(m_board.Size() - 1)) {
        SerialEdit(static_cast<int>(*free))->setFocus();
        SerialEdit(static_cast<int>(*free))->selectAll();
    } else {
        m_socketGrid->setFocus();
    }
}

void StationWindow::StopClicked(int socket) {
    Pane(socket).run.Stop();
    Pane(socket).stop->setEnabled(false);
}

void StationWindow::StopAll() {
    for (const auto& pane : m_panes) {
        if (pane->run.Running()) {
            pane->run.Stop();
            pane->stop->setEnabled(false);
            m_stoppingAll = true;
        }
    }
    if (m_stoppingAll) {
        if (m_stopAll) {
            m_stopAll->setEnabled(false);
        }
        statusBar()->showMessage(T(texts::kStoppingAll));
    }
}

void StationWindow::AddStepRow(int socket, const check::StepResult& step) {
    SocketPane& pane = Pane(socket);
    AppendStepRow(pane.steps, step);
    if (pane.fullSteps) {
        AppendStepRow(pane.fullSteps, step);
    }
}

void StationWindow::SendToRepair(int socket) {
    SocketPane& pane = Pane(socket);
    const QString serial = Q(pane.visit.Scanned().serial);
    const check::Refusal refusal = *pane.visit.Repairs();
    const check::CheckOutcome outcome =
        check::RefusedOutcome(refusal, std::chrono::system_clock::now());
    pane.visit.Finish(outcome, m_books, *m_plan);
    const Settlement& settled = pane.visit.Settled();
    pane.steps->setRowCount(0);
    // The row in the station's words; the record keeps the check's English.
    check::StepResult shown = outcome.steps.front();
    shown.expected = T(texts::kRepairExpected).arg(refusal.limit).toStdString();
    shown.measured = T(texts::kRepairMeasured).arg(refusal.failures).toStdString();
    AddStepRow(socket, shown);
    pane.runRetries->clear();
    ShowBanner(pane, State::Repair, T(texts::kRepair),
               T(texts::kRepairDetail).arg(serial).arg(refusal.failures).arg(refusal.limit),
               serial);
    ShowKept(pane, settled, outcome);
    CountInStatistics(settled);
    AddOthersToRecent();
    AddRecent(settled.record);
    ShowLastVerdict(pane, settled.record);
    ReadyForNext(socket, QString());
    emit outcomeShown();
    emit outcomeShownIn(socket);
}

void StationWindow::CheckFinished(int socket, const check::CheckOutcome& outcome) {
    SocketPane& pane = Pane(socket);
    m_board.Finished(static_cast<std::size_t>(socket));
    pane.visit.Finish(outcome, m_books, *m_plan);
    const Settlement& settled = pane.visit.Settled();
    const QString tested = Q(pane.visit.Scanned().serial);
    QString detail;
    switch (outcome.verdict) {
    case check::CheckVerdict::Pass: {
        // Still a PASS; the channels read within their marginal band are named.
        const std::vector<check::MarginalReading> marginal = check::MarginalReadings(outcome.steps);
        ShowBanner(pane, State::Pass,
                   marginal.empty()
                       ? T(texts::kPass)
                       : T(texts::kPassMarginal).arg(Q(check::MarginalReadingsText(marginal))),
                   QString(), tested);
        break;
    }
    case check::CheckVerdict::Fail: {
        const check::StepResult& failed = outcome.steps.at(*outcome.firstFailure);
        // The rows came in the outcome's order: the failing one is where the eye should go.
        if (const int row = static_cast<int>(*outcome.firstFailure); row < pane.steps->rowCount()) {
            pane.steps->scrollToItem(pane.steps->item(row, kStepNameColumn),
                                     QAbstractItemView::PositionAtCenter);
        }
        detail = T(texts::kExpected) + Q(AskAnswerWords(failed, failed.expected)) +
                 T(texts::kMeasured) + Q(AskAnswerWords(failed, failed.measured));
        ShowBanner(pane, State::Fail, T(texts::kFailPrefix) + Q(StepNameText(failed.name)), detail,
                   tested);
        break;
    }
    case check::CheckVerdict::Stopped:
        ShowBanner(pane, State::Stopped, T(texts::kStopped), T(texts::kStoppedDetail), tested);
        break;
    case check::CheckVerdict::LineError:
        detail = outcome.lineFault == check::LineFault::None && outcome.lineMessage.empty()
                     ? T(texts::kNoAnswer)
                     : Q(LineFaultText(outcome, pane.visit.Line()->port));
        ShowBanner(pane, State::LineFault, T(texts::kLineFault),
                   detail + QLatin1Char('\n') + T(texts::kLineFaultHint), tested);
        break;
    case check::CheckVerdict::Refused:
        break; // never the end of a check that ran
    }
    if (const std::string found = RelaysFoundOnText(outcome, *m_plan); !found.empty()) {
        pane.detail->setText(pane.detail->text() +
                             (pane.detail->text().isEmpty() ? QString() : QStringLiteral("\n")) +
                             Q(found));
        pane.detail->setToolTip(pane.detail->text());
    }
    if (!outcome.relaysRestored) {
        QStringList doubts;
        for (const check::RelayInDoubt& doubt : outcome.relaysInDoubt) {
            doubts << T(doubt.found != 0 ? texts::kRelayMayBeOff : texts::kRelayMayBeOn)
                          .arg(doubt.relay);
        }
        pane.detail->setText(
            pane.detail->text() + QLatin1Char('\n') + T(texts::kRelaysNotRestored) +
            (doubts.isEmpty() ? QString()
                              : QStringLiteral("（") + doubts.join(QStringLiteral("，")) +
                                    QStringLiteral("）")));
        pane.detail->setToolTip(pane.detail->text());
        if (m_closeWhenDone) {
            // The window is about to go: the terminal it was started from keeps the warning.
            const std::string where =
                pane.setup.name.empty() ? std::string() : " in socket " + pane.setup.name;
            std::fprintf(stderr,
                         "ktw5093-station: the relays were not put back%s (%s); check the "
                         "module before it leaves the line\n",
                         where.c_str(), check::RelaysInDoubtText(outcome.relaysInDoubt).c_str());
        }
    }
    ShowKept(pane, settled, outcome);
    ShowRunRetries(pane, outcome);
    ShowTally();
    CountInStatistics(settled);
    ShowLineQuality();
    AddOthersToRecent();
    AddRecent(settled.record);
    ShowLastVerdict(pane, settled.record);
    ReadyForNext(socket, settled.NextModule() ? QString() : tested);
    const bool allBack = !Running();
    if (m_stoppingAll && allBack) {
        m_stoppingAll = false;
        statusBar()->clearMessage();
    }
    emit outcomeShown();
    emit outcomeShownIn(socket);
    if (m_closeWhenDone && allBack) {
        close();
    }
}

void StationWindow::Refuse(int socket, const QString& banner, const QString& reason) {
    ShowBanner(Pane(socket), State::Refused, banner, reason);
    ReadyForNext(socket, Pane(socket).serial->text());
    emit outcomeShown();
    emit outcomeShownIn(socket);
}

void StationWindow::ReadyForNext(int socket, const QString& serial) {
    SocketPane& pane = Pane(socket);
    pane.serial->setEnabled(true);
    pane.start->setEnabled(true);
    pane.stop->setEnabled(false);
    m_operator->setEnabled(true);
    if (!Running()) {
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_choosePlan, m_port, m_baud, m_format, m_address}) {
            control->setEnabled(true);
        }
        if (m_stopAll) {
            m_stopAll->setEnabled(false);
        }
    }
    // Selected, so that a new scan replaces it.
    pane.serial->setText(serial);
    pane.serial->selectAll();
    // In the grid the focus stays where the operator is typing: only a scan that has nowhere
    // to go is brought here, and never in the middle of a scan (its tail would make another
    // serial here).
    const auto* typing = qobject_cast<QLineEdit*>(focusWidget());
    if (!Grid()) {
        pane.serial->setFocus();
    } else if (!typing || !typing->isEnabled()) {
        if (m_socketGrid->ScanComing()) {
            m_focusWait->start();
        } else {
            pane.serial->setFocus();
        }
    }
}

// A socket became ready while a scan was coming in to the busy grid: the focus goes to the
// first ready socket once the scanner has stopped.
void StationWindow::FocusWhenQuiet() {
    if (m_socketGrid->ScanComing()) {
        m_focusWait->start();
        return;
    }
    if (const auto* typing = qobject_cast<QLineEdit*>(focusWidget());
        typing && typing->isEnabled()) {
        return;
    }
    for (const auto& pane : m_panes) {
        if (pane->serial->isEnabled()) {
            pane->serial->setFocus();
            pane->serial->selectAll();
            return;
        }
    }
}

// A scan that reached the grid while every socket was busy: said where the operator looks,
// over the grid for a while, with a sound and a short flash of the panes, never lost without a
// sign.
void StationWindow::ScanRefusedWhileBusy() {
    m_scanNotice->SetFullText(T(texts::kAllBusy));
    m_scanNoticeTimer->start();
    statusBar()->showMessage(T(texts::kAllBusy));
    QApplication::beep();
    const QString flash =
        QStringLiteral("QGroupBox { background-color: %1; }").arg(look::kAmber.name());
    for (const auto& pane : m_panes) {
        pane->frame->setStyleSheet(flash);
    }
    QTimer::singleShot(look::kBusyFlashMs, this, [this] {
        for (const auto& pane : m_panes) {
            pane->frame->setStyleSheet(QString());
        }
    });
}

void StationWindow::EndRequested(int count) {
    if (Running() && count > 1) {
        for (const auto& pane : m_panes) {
            if (pane->run.Running()) {
                pane->run.GiveUp();
            }
        }
        return;
    }
    // A question or file dialog would hold the program open.
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog != this) {
        dialog->close();
    }
    close();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // The relays go back before the window does: stop every socket, and close when the last
    // check has ended.
    if (Running()) {
        m_closeWhenDone = true;
        StopAll();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace rtu::station
