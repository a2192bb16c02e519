/*
 * Puts the station's state on the operator's window: the plan and line fields, each socket's
 * banner and detail, the recent list, the tally and the warnings. LoadPlan replaces or drops
 * m_plan and then has everything that depends on it shown again; the line fields come before the
 * readiness, which at a station of one socket reads its port from them. ShowBanner sets a pane's
 * state, colours and detail together, and ShowKept adds to that detail, so it has to run after the
 * banner. Verdicts pass through VerdictWord and VerdictColour, which keeps the recent list and a
 * pane's last verdict alike.
 */
#include "station/window/stationwindow.h"

#ifdef RTU_WITH_DATABASE
#include "station/window/databaselabel.h"
#endif

#include "check/reportfile.h"
#include "check/utf8path.h"
#include "station/readiness.h"
#include "station/stationwords.h"
#include "station/window/busygrid.h"
#include "station/window/elidedlabel.h"
#include "station/window/problemtexts.h"
#include "station/window/qtext.h"
#include "station/window/stationlook.h"
#include "station/window/stationtexts.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

namespace rtu::station {

namespace {

using namespace look;

// Rows the recent list holds; AddRecent drops rows from the bottom beyond this, so a long shift
// does not make it grow without end.
constexpr int kRecentKept = 200;

// A failure also names its first failed step. The switch has no default, so a compiler that checks
// enum switches can report a verdict left out.
QString VerdictWord(const check::ResultRecord& record) {
    switch (record.verdict) {
    case check::CheckVerdict::Pass:
        return T(texts::kPass);
    case check::CheckVerdict::Fail:
        return T(texts::kFailPrefix) + Q(StepNameText(record.firstFailure));
    case check::CheckVerdict::Stopped:
        return T(texts::kStopped);
    case check::CheckVerdict::LineError:
        return T(texts::kLineFault);
    case check::CheckVerdict::Refused:
        return T(texts::kRepair);
    }
    return {};
}

QColor VerdictColour(check::CheckVerdict verdict) {
    return StateColour(StateOf(verdict));
}

// The check's start as the record keeps it, so that the list reads the same after a restart.
QString RecordClock(const check::ResultRecord& record) {
    // count() is passed on unconverted, so record.time has to tick in milliseconds; another
    // duration would still compile and show a wrong clock.
    return QDateTime::fromMSecsSinceEpoch(record.time.time_since_epoch().count())
        .toLocalTime()
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

bool StationWindow::LoadPlan(const QString& path) {
    try {
        m_plan = check::LoadPlanFile(path.toStdString());
    } catch (const check::PlanError& error) {
        // When LoadPlanFile throws, the assignment has not happened and the former plan is still
        // there; without the reset, checks could go on with a plan the operator meant to replace.
        m_plan.reset();
        // Stored before the readiness is shown, which hands this text to StartProblems.
        m_planError = Q(error.what());
        m_planName->setText(T(texts::kNoPlan));
        FillLineFields();
        for (int socket = 0; socket < SocketCount(); ++socket) {
            ShowReadiness(socket);
        }
        ShowStatistics();
        emit outcomeShown();
        return false;
    }
    m_planError.clear();
    m_planName->setText(QFileInfo(path).fileName());
    m_planName->setToolTip(QFileInfo(path).absoluteFilePath());
    FillLineFields();
    ShowLineQuality(); // the plan may warn at another share of retries
    ShowStatistics();  // over the modules this plan's version judged
    for (int socket = 0; socket < SocketCount(); ++socket) {
        // A socket with a check under way keeps its banner; the others are judged again with the
        // new plan.
        if (!Running(socket)) {
            ShowReadiness(socket);
        }
    }
    return true;
}

// What a check would use: the command line (or the one socket's settings) first, then the
// plan, then the check's defaults.
void StationWindow::FillLineFields() {
    // Without a plan an empty LineSection stands in. The fields show socket 0's line, also in a
    // grid, where ShowReadiness reads each pane's own port instead.
    const check::LineChoice line =
        check::MergeLine(Pane(0).setup.line, m_plan ? m_plan->line : check::LineSection{});
    m_port->setText(Q(line.port));
    m_baud->setCurrentText(Q(line.baud));
    m_format->setText(Q(line.format));
    m_address->setText(Q(line.address));
}

// A cancelled dialog gives an empty path and leaves the plan as it was. The focus returns to the
// first serial field either way, so that the next scan lands there.
void StationWindow::ChoosePlanClicked() {
    const QString path =
        QFileDialog::getOpenFileName(this, T(texts::kChoosePlan), QString(), T(texts::kPlanFilter));
    if (!path.isEmpty()) {
        LoadPlan(path);
    }
    SerialEdit(0)->setFocus();
}

void StationWindow::ShowKept(SocketPane& pane, const Settlement& settled,
                             [[maybe_unused]] const check::CheckOutcome& outcome) {
    // The fault is dealt with first and returns, so a record missing from the file is neither
    // woken for the database nor reported as kept.
    if (!settled.disposition.keep) {
        return;
    }
    if (!settled.recordsError.empty()) {
        // The verdict stands, but the operator must know the record is missing: in red, also
        // under a green PASS.
        const QString error = Q(settled.recordsError);
        pane.detail->setText(pane.detail->text() + QLatin1Char('\n') + T(texts::kRecordsFault) +
                             QStringLiteral(": ") + error);
        // Copied after the fault was added, so a detail cut short in its pane still tells it in
        // full.
        pane.detail->setToolTip(pane.detail->text());
        pane.detail->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kFailColour.name()));
        statusBar()->showMessage(T(texts::kRecordsFault) + QStringLiteral(": ") + error);
        return;
    }
#ifdef RTU_WITH_DATABASE
    if (m_database != nullptr) {
        // The record is in the file: on to the database, off this thread.
        m_database->Wake(settled.record.recordId, outcome, *m_plan);
    }
#endif
    QStringList kept;
    if (!m_ledger.Keeper().ResultsPath().empty()) {
        kept << Q(m_ledger.Keeper().ResultsPath());
    }
    if (!settled.junitFile.empty()) {
        // fromStdString reads UTF-8, so the path is brought to UTF-8 first.
        kept << QString::fromStdString(check::Utf8FromPath(settled.junitFile));
    }
    // The status bar holds one message: an upgrade takes the place of the file names. While all
    // sockets are being stopped the file names are held back, an upgrade is not.
    if (!settled.upgraded.empty()) {
        statusBar()->showMessage(Q(settled.upgraded));
    } else if (!kept.isEmpty() && !m_stoppingAll) {
        statusBar()->showMessage(T(texts::kKeptIn) + kept.join(QStringLiteral(", ")));
    }
}

void StationWindow::ShowRunRetries(SocketPane& pane, const check::CheckOutcome& outcome) {
    // With no requests there is nothing to count retries against, and the text of the run before
    // has to go.
    if (outcome.requests == 0) {
        pane.runRetries->clear();
        return;
    }
    pane.runRetries->setText(T(texts::kRunRetries).arg(outcome.retries).arg(outcome.requests));
}

void StationWindow::ShowLineQuality() {
    const RetryWindow& retries = m_ledger.Books().Retries();
    const double limit =
        m_plan ? m_plan->station.retryWarningPercent : check::StationSection{}.retryWarningPercent;
    if (!retries.Warns(limit)) {
        m_lineWarning->hide();
        return;
    }
    // The rate goes to YieldText as it is, the limit only after division by 100: 2.5 percent
    // becomes 0.025, so both are written on one scale.
    m_lineWarning->SetFullText(T(texts::kLineWarning)
                                   .arg(retries.Modules())
                                   .arg(Q(YieldText(retries.Rate())))
                                   .arg(Q(YieldText(limit / 100.0))));
    m_lineWarning->show();
}

void StationWindow::ShowRestored(const StationLedger::Restored& restored) {
    if (!restored.problem.empty()) {
        return; // shown with whatever else keeps the station from testing
    }
    // A torn line outranks the count of results read, since the status bar shows one message at a
    // time.
    if (restored.torn) {
        statusBar()->showMessage(T(texts::kTornLine)
                                     .arg(restored.torn->line)
                                     .arg(Q(check::TornLinesPath(m_options.resultsPath))));
    } else if (restored.today > 0) {
        statusBar()->showMessage(T(texts::kResultsRead).arg(restored.today));
    }
}

void StationWindow::AddRecent(const check::ResultRecord& record) {
    QString text = RecordClock(record) + QStringLiteral("  ");
    if (!record.socket.empty()) {
        text += T(texts::kRecentSocket).arg(Q(record.socket)) + QStringLiteral("  ");
    }
    // Made without a parent: given the list, the item would be appended at the bottom at once.
    auto* item =
        new QListWidgetItem(text + Q(record.serial) + QStringLiteral("  ") + VerdictWord(record));
    item->setForeground(VerdictColour(record.verdict));
    m_recent->insertItem(0, item);
    while (m_recent->count() > kRecentKept) {
        // takeItem hands the item back to its caller, so it is deleted here or it would leak.
        delete m_recent->takeItem(m_recent->count() - 1);
    }
}

void StationWindow::AddOthersToRecent() {
    // Each record goes in at the top, so the last one handed over ends up first in the list.
    for (const check::ResultRecord& record : m_ledger.TakeOthersOfToday()) {
        AddRecent(record);
    }
}

QWidget* StationWindow::SocketFrame(int socket) const {
    return Pane(socket).frame;
}

// Defined here because the header only declares BusyGrid, and turning it into a QWidget needs the
// full type.
QWidget* StationWindow::SocketGrid() const {
    return m_socketGrid;
}

void StationWindow::ShowLastVerdict(SocketPane& pane, const check::ResultRecord& record) {
    if (!pane.lastVerdict) {
        return;
    }
    // One arg call with three texts replaces the markers in a single pass, so a "%1" inside a
    // serial number is not taken for a marker.
    pane.lastVerdict->SetFullText(
        T(texts::kLastVerdict).arg(RecordClock(record), Q(record.serial), VerdictWord(record)));
    pane.lastVerdict->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(VerdictColour(record.verdict).name()));
}

void StationWindow::ShowBanner(SocketPane& pane, State state, const QString& text,
                               const QString& detail, const QString& serial) {
    pane.state = state;
    pane.banner->SetFittedText(text);
    pane.bannerSerial->SetFullText(serial.isEmpty() ? QString()
                                                    : T(texts::kBannerSerial).arg(serial));
    const QColor colour = StateColour(state);
    // Ready turns the colours round: its own colour on light grey, where the other states have
    // white on theirs.
    const bool light = state == State::Ready;
    const QString style = QStringLiteral("QLabel { background-color: %1; color: %2; }")
                              .arg(light ? QStringLiteral("#e8e8e8") : colour.name(),
                                   light ? colour.name() : QStringLiteral("white"));
    pane.banner->setStyleSheet(style);
    pane.bannerSerial->setStyleSheet(style);
    pane.detail->setText(detail);
    pane.detail->setToolTip(detail); // cut in a compact pane
    // The empty style matters too: it takes off the red left by an earlier state or by ShowKept.
    pane.detail->setStyleSheet(state == State::Fail || state == State::LineFault ||
                                       state == State::Refused || state == State::Repair
                                   ? QStringLiteral("QLabel { color: %1; }").arg(colour.name())
                                   : QString());
}

// What keeps a socket from testing, shown before anyone scans; "请扫描序列号" only when nothing
// does.
void StationWindow::ShowReadiness(int socket) {
    SocketPane& pane = Pane(socket);
    // In a grid the port comes from the socket's own settings, a missing one counting as empty; a
    // single socket takes what the field says now.
    const std::string port = Grid() ? pane.setup.line.port.value_or(std::string())
                                    : m_port->text().trimmed().toStdString();
    const std::vector<StartProblem> problems =
        StartProblems(m_plan ? &*m_plan : nullptr, m_planError.toStdString(), m_ledger.Keeper(),
                      port, m_readProblem);
    if (problems.empty()) {
        ShowBanner(pane, State::Ready, T(texts::kReady), QString());
        return;
    }
    QStringList lines;
    for (const StartProblem& problem : problems) {
        lines << StartProblemText(problem, port);
    }
    // The first problem words the banner and the detail lists them all, so the order StartProblems
    // gives decides what is read from afar.
    ShowBanner(pane, State::Refused, StartProblemBanner(problems.front().kind),
               lines.join(QLatin1Char('\n')));
}

void StationWindow::ShowTally() {
    const DayTally& tally = m_ledger.Tally();
    m_tested->setText(QString::number(tally.Tested()));
    m_passed->setText(QString::number(tally.Passed()));
    m_failed->setText(QString::number(tally.Failed()));
    m_firstPassYield->setText(Q(YieldText(tally.FirstPassYield())));
    m_yield->setText(Q(YieldText(tally.FinalYield())));
}

} // namespace rtu::station
