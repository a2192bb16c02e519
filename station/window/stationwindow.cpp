#include "station/window/stationwindow.h"

#include "check/recordorigin.h"
#include "check/reportfile.h"
#include "check/reporttexts.h"
#include "station/window/stationtexts.h"
#include "ui/look/appicons.h"
#include "ui/look/designfonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace rtu::station {

namespace {

using namespace std::chrono_literals;

// Midnight is noticed within this; the day's counts then start from zero.
constexpr auto kDayCheckInterval = 1min;
constexpr int kRecentKept = 200;
constexpr int kBannerPixels = 72;
constexpr int kBannerHeight = 130;
constexpr int kSerialPixels = 26;
constexpr int kCountPixels = 22;
constexpr int kTextPixels = 14;
constexpr int kSerialMaxLength = 128;

const QStringList kBaudTexts{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

enum Column { StepColumn, ExpectedColumn, MeasuredColumn, ResponseColumn, ResultColumn };

const QColor kPassColour(0, 150, 0);
const QColor kFailColour(210, 0, 0);
// Darker than a FAIL and with its own word: the line is at fault, the module goes in no bin.
const QColor kLineColour(120, 0, 0);
const QColor kStoppedColour(200, 120, 0);
// Neither bin: the module goes to the repair bench.
const QColor kRepairColour(140, 0, 110);
const QColor kAmber(240, 170, 0);
const QColor kRunningColour(0, 90, 180);
const QColor kReadyColour(90, 90, 90);

QString T(const char* text) {
    return QString::fromUtf8(text);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

DayTally::Day Today() {
    return LocalDay(std::chrono::system_clock::now());
}

QColor BannerColour(StationWindow::State state) {
    switch (state) {
    case StationWindow::State::Pass:
        return kPassColour;
    case StationWindow::State::Fail:
        return kFailColour;
    case StationWindow::State::LineFault:
    case StationWindow::State::Refused:
        return kLineColour;
    case StationWindow::State::Stopped:
        return kStoppedColour;
    case StationWindow::State::Repair:
        return kRepairColour;
    case StationWindow::State::Running:
        return kRunningColour;
    case StationWindow::State::Ready:
        break;
    }
    return kReadyColour;
}

QLabel* CountLabel() {
    auto* label = new QLabel(QStringLiteral("0"));
    label->setFont(designfonts::YaHei(kCountPixels));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

StationWindow::StationWindow(StationOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)),
      m_ledger(ResultKeeper(m_options.resultsPath, m_options.junitDir), m_options.station,
               check::SoftwareText("ktw5093-station")) {
    BuildControls();
    // A badge scan ends with Enter too: on to the serial number.
    connect(m_operator, &QLineEdit::returnPressed, this, [this] { m_serial->setFocus(); });
    connect(m_start, &QPushButton::clicked, this, &StationWindow::StartClicked);
    connect(m_serial, &QLineEdit::returnPressed, this, &StationWindow::StartClicked);
    connect(m_stop, &QPushButton::clicked, this, &StationWindow::StopClicked);
    connect(m_choosePlan, &QPushButton::clicked, this, &StationWindow::ChoosePlanClicked);
    connect(&m_run, &StationRun::phaseStarted, this,
            [this](const QString& phase) { m_detail->setText(T(texts::kPhase) + phase); });
    connect(&m_run, &StationRun::stepFinished, this, &StationWindow::AddStepRow);
    connect(&m_run, &StationRun::finished, this, &StationWindow::CheckFinished);
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        m_ledger.Roll(Today());
        ShowTally();
    });
    m_dayTimer->start(kDayCheckInterval);

    // The day as the records left it: a restart or a crash loses nothing.
    const StationLedger::Restored restored = m_ledger.Restore(Today());
    for (const check::ResultRecord& record : m_ledger.Books().Recent()) {
        AddRecent(record);
    }
    m_operator->setText(Q(m_options.operatorId.empty() ? m_ledger.Books().LastOperatorToday()
                                                       : m_options.operatorId));
    ShowTally();
    ShowBanner(State::Ready, T(texts::kReady), QString());
    if (!m_options.planPath.empty()) {
        LoadPlan(QString::fromStdString(m_options.planPath));
    } else {
        FillLineFields();
        ShowLineQuality();
    }
    ShowRestored(restored);
    (m_operator->text().isEmpty() ? m_operator : m_serial)->setFocus();
}

void StationWindow::BuildControls() {
    setWindowTitle(T(texts::kTitle));
    setWindowIcon(appicons::ApplicationIcon());
    setFont(designfonts::YaHei(kTextPixels));

    auto* central = new QWidget(this);
    auto* page = new QVBoxLayout(central);

    auto* planGroup = new QGroupBox(T(texts::kPlanGroup), central);
    auto* planGrid = new QGridLayout(planGroup);
    m_planName = new QLabel(T(texts::kNoPlan), planGroup);
    QFont bold = m_planName->font();
    bold.setBold(true);
    m_planName->setFont(bold);
    m_choosePlan = new QPushButton(T(texts::kChoosePlan), planGroup);
    m_port = new QLineEdit(planGroup);
    m_baud = new QComboBox(planGroup);
    m_baud->setEditable(true);
    m_baud->addItems(kBaudTexts);
    m_format = new QLineEdit(planGroup);
    m_format->setMaximumWidth(80);
    m_address = new QLineEdit(planGroup);
    m_address->setMaximumWidth(80);
    planGrid->addWidget(new QLabel(T(texts::kPlan), planGroup), 0, 0);
    planGrid->addWidget(m_planName, 0, 1, 1, 6);
    planGrid->addWidget(m_choosePlan, 0, 7);
    const std::pair<const char*, QWidget*> lineFields[] = {
        {texts::kPort, m_port},
        {texts::kBaud, m_baud},
        {texts::kFormat, m_format},
        {texts::kAddress, m_address},
    };
    int column = 0;
    for (const auto& [name, field] : lineFields) {
        planGrid->addWidget(new QLabel(T(name), planGroup), 1, column++);
        planGrid->addWidget(field, 1, column++);
    }
    planGrid->setColumnStretch(1, 1);
    page->addWidget(planGroup);

    auto* serialRow = new QHBoxLayout;
    auto* operatorLabel = new QLabel(T(texts::kOperator), central);
    operatorLabel->setFont(designfonts::YaHei(kSerialPixels));
    m_operator = new QLineEdit(central);
    m_operator->setFont(designfonts::YaHei(kSerialPixels));
    m_operator->setMaxLength(kSerialMaxLength);
    serialRow->addWidget(operatorLabel);
    serialRow->addWidget(m_operator, 1);
    auto* serialLabel = new QLabel(T(texts::kSerial), central);
    serialLabel->setFont(designfonts::YaHei(kSerialPixels));
    m_serial = new QLineEdit(central);
    m_serial->setFont(designfonts::YaHei(kSerialPixels));
    m_serial->setMaxLength(kSerialMaxLength);
    m_start = new QPushButton(T(texts::kStart), central);
    m_stop = new QPushButton(T(texts::kStop), central);
    for (QPushButton* button : {m_start, m_stop}) {
        button->setFont(designfonts::YaHei(kCountPixels));
        button->setMinimumHeight(m_serial->sizeHint().height());
        button->setAutoDefault(false);
    }
    m_stop->setEnabled(false);
    // Mouse only: a scan during a check must not reach it through the keyboard focus.
    m_stop->setFocusPolicy(Qt::NoFocus);
    serialRow->addWidget(serialLabel);
    serialRow->addWidget(m_serial, 2);
    serialRow->addWidget(m_start);
    serialRow->addWidget(m_stop);
    page->addLayout(serialRow);

    // Amber, not red: the modules still pass, the line asks again more often than it should.
    m_lineWarning = new QLabel(central);
    m_lineWarning->setWordWrap(true);
    m_lineWarning->setFont(designfonts::YaHei(kCountPixels - 4));
    m_lineWarning->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: black; padding: 4px; }")
            .arg(kAmber.name()));
    m_lineWarning->hide();
    page->addWidget(m_lineWarning);

    m_banner = new QLabel(central);
    QFont bannerFont = designfonts::YaHei(kBannerPixels);
    bannerFont.setBold(true);
    m_banner->setFont(bannerFont);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setMinimumHeight(kBannerHeight);
    m_banner->setAutoFillBackground(true);
    page->addWidget(m_banner);
    auto* detailRow = new QHBoxLayout;
    m_detail = new QLabel(central);
    m_detail->setFont(designfonts::YaHei(kCountPixels - 4));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailRow->addWidget(m_detail, 1);
    // The run's retries beside the verdict: how hard the line worked for it.
    m_runRetries = new QLabel(central);
    m_runRetries->setFont(designfonts::YaHei(kCountPixels - 4));
    m_runRetries->setAlignment(Qt::AlignRight | Qt::AlignTop);
    detailRow->addWidget(m_runRetries);
    page->addLayout(detailRow);

    auto* lower = new QHBoxLayout;
    m_steps = new QTableWidget(0, 5, central);
    m_steps->setHorizontalHeaderLabels({T(texts::kStep), T(texts::kExpectedColumn),
                                        T(texts::kMeasuredColumn), T(texts::kResponseColumn),
                                        T(texts::kResultColumn)});
    m_steps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_steps->setSelectionMode(QAbstractItemView::NoSelection);
    m_steps->setFocusPolicy(Qt::NoFocus);
    m_steps->verticalHeader()->setVisible(false);
    m_steps->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_steps->horizontalHeader()->setSectionResizeMode(StepColumn, QHeaderView::Stretch);
    lower->addWidget(m_steps, 3);

    auto* side = new QVBoxLayout;
    auto* todayGroup = new QGroupBox(T(texts::kToday), central);
    auto* todayGrid = new QGridLayout(todayGroup);
    m_tested = CountLabel();
    m_passed = CountLabel();
    m_failed = CountLabel();
    m_firstPassYield = CountLabel();
    m_yield = CountLabel();
    const std::pair<const char*, QLabel*> counts[] = {
        {texts::kTested, m_tested}, {texts::kPassed, m_passed},
        {texts::kFailed, m_failed}, {texts::kFirstPassYield, m_firstPassYield},
        {texts::kYield, m_yield},
    };
    int row = 0;
    for (const auto& [name, label] : counts) {
        auto* nameLabel = new QLabel(T(name), todayGroup);
        nameLabel->setFont(designfonts::YaHei(kCountPixels));
        todayGrid->addWidget(nameLabel, row, 0);
        todayGrid->addWidget(label, row++, 1);
    }
    side->addWidget(todayGroup);
    auto* recentGroup = new QGroupBox(T(texts::kRecent), central);
    auto* recentLayout = new QVBoxLayout(recentGroup);
    m_recent = new QListWidget(recentGroup);
    m_recent->setFocusPolicy(Qt::NoFocus);
    recentLayout->addWidget(m_recent);
    side->addWidget(recentGroup, 1);
    lower->addLayout(side, 2);
    page->addLayout(lower, 1);

    setCentralWidget(central);
    m_dayTimer = new QTimer(this);
    resize(1000, 720);
}

bool StationWindow::LoadPlan(const QString& path) {
    try {
        m_plan = check::LoadPlanFile(path.toStdString());
    } catch (const check::PlanError& error) {
        m_plan.reset();
        m_planError = Q(error.what());
        m_planName->setText(T(texts::kNoPlan));
        FillLineFields();
        Refuse(T(texts::kPlanError), Q(error.what()));
        return false;
    }
    m_planError.clear();
    m_planName->setText(QFileInfo(path).fileName());
    m_planName->setToolTip(QFileInfo(path).absoluteFilePath());
    FillLineFields();
    ShowLineQuality(); // the plan may warn at another share of retries
    ShowBanner(State::Ready, T(texts::kReady), QString());
    return true;
}

// What a check would use: the command line first, then the plan, then the check's defaults.
void StationWindow::FillLineFields() {
    const check::LineChoice line =
        check::MergeLine(m_options.line, m_plan ? m_plan->line : check::LineSection{});
    m_port->setText(Q(line.port));
    m_baud->setCurrentText(Q(line.baud));
    m_format->setText(Q(line.format));
    m_address->setText(Q(line.address));
}

std::optional<check::LineChoice> StationWindow::LineFromFields() {
    check::LineSection fields;
    fields.port = m_port->text().trimmed().toStdString();
    fields.baud = m_baud->currentText().trimmed().toStdString();
    fields.format = m_format->text().trimmed().toStdString();
    fields.address = m_address->text().trimmed().toStdString();
    try {
        return check::ResolveLine(fields, *m_plan);
    } catch (const std::invalid_argument& error) {
        Refuse(T(texts::kLineSettings), Q(error.what()));
        return std::nullopt;
    }
}

void StationWindow::StartClicked() {
    if (m_run.Running()) {
        return;
    }
    const QString serial = m_serial->text().trimmed();
    if (serial.isEmpty()) {
        m_detail->setText(T(texts::kSerialMissing));
        m_serial->setFocus();
        return;
    }
    const QString operatorId = m_operator->text().trimmed();
    if (operatorId.isEmpty()) {
        m_detail->setText(T(texts::kOperatorMissing));
        m_operator->setFocus();
        return;
    }
    if (!m_plan) {
        if (m_planError.isEmpty()) {
            Refuse(T(texts::kPlanMissing), QString());
        } else {
            Refuse(T(texts::kPlanError), m_planError);
        }
        return;
    }
    const std::optional<check::LineChoice> line = LineFromFields();
    if (!line) {
        return;
    }
    if (const std::string problem = m_ledger.Problem(*m_plan); !problem.empty()) {
        Refuse(T(texts::kRecordsFault), Q(problem));
        return;
    }
    m_testedSerial = serial;
    m_testedOperator = operatorId;
    m_testedLine = line;
    if (const auto refusal = m_ledger.RetestRefusal(serial.toStdString(), *m_plan)) {
        SendToRepair(serial, *refusal);
        return;
    }
    if (m_ledger.Tally().IsRepeat(serial.toStdString())) {
        const auto answer = QMessageBox::question(
            this, T(texts::kRepeatTitle), T(texts::kRepeatQuestion).arg(serial),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            ReadyForNext(QString());
            return;
        }
    }

    m_steps->setRowCount(0);
    m_runRetries->clear();
    ShowBanner(State::Running, T(texts::kRunning), QString());
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_serial, m_operator, m_start, m_choosePlan, m_port, m_baud, m_format, m_address}) {
        control->setEnabled(false);
    }
    m_stop->setEnabled(true);
    m_run.Start(*m_plan, *line);
}

void StationWindow::StopClicked() {
    m_run.Stop();
    m_stop->setEnabled(false);
}

void StationWindow::ChoosePlanClicked() {
    const QString path =
        QFileDialog::getOpenFileName(this, T(texts::kChoosePlan), QString(), T(texts::kPlanFilter));
    if (!path.isEmpty()) {
        LoadPlan(path);
    }
    m_serial->setFocus();
}

void StationWindow::AddStepRow(const check::StepResult& step) {
    const int row = m_steps->rowCount();
    m_steps->insertRow(row);
    const QString response =
        step.responseTime ? Q(check::MillisecondsText(*step.responseTime)) + QStringLiteral(" ms")
                          : QString();
    const QString cells[] = {Q(step.name), Q(step.expected), Q(step.measured), response,
                             QString::fromLatin1(check::StepVerdictText(step.verdict))};
    for (int column = 0; column < 5; ++column) {
        m_steps->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    if (step.verdict != check::StepVerdict::Reported) {
        QTableWidgetItem* result = m_steps->item(row, ResultColumn);
        result->setForeground(Qt::white);
        result->setBackground(step.verdict == check::StepVerdict::Pass ? kPassColour : kFailColour);
    }
    m_steps->scrollToBottom();
}

check::ReportContext StationWindow::TestedContext() const {
    check::ReportContext context{m_testedSerial.toStdString(), m_plan->source, *m_testedLine};
    context.operatorId = m_testedOperator.toStdString();
    return context;
}

void StationWindow::SendToRepair(const QString& serial, const check::Refusal& refusal) {
    const check::CheckOutcome outcome =
        check::RefusedOutcome(refusal, std::chrono::system_clock::now());
    const Settlement settled = m_ledger.Settle(outcome, TestedContext(), *m_plan, Today());
    m_steps->setRowCount(0);
    AddStepRow(outcome.steps.front());
    m_runRetries->clear();
    ShowBanner(State::Repair, T(texts::kRepair),
               T(texts::kRepairDetail).arg(serial).arg(refusal.failures).arg(refusal.limit));
    ShowKept(settled);
    AddRecent(settled.record);
    ReadyForNext(QString());
    emit outcomeShown();
}

void StationWindow::CheckFinished(const check::CheckOutcome& outcome) {
    const Settlement settled = m_ledger.Settle(outcome, TestedContext(), *m_plan, Today());
    QString detail;
    switch (outcome.verdict) {
    case check::CheckVerdict::Pass:
        ShowBanner(State::Pass, T(texts::kPass), QString());
        break;
    case check::CheckVerdict::Fail: {
        const check::StepResult& failed = outcome.steps.at(*outcome.firstFailure);
        // The rows came in the outcome's order: the failing one is where the eye should go.
        if (const int row = static_cast<int>(*outcome.firstFailure); row < m_steps->rowCount()) {
            m_steps->scrollToItem(m_steps->item(row, StepColumn),
                                  QAbstractItemView::PositionAtCenter);
        }
        detail =
            T(texts::kExpected) + Q(failed.expected) + T(texts::kMeasured) + Q(failed.measured);
        ShowBanner(State::Fail, T(texts::kFailPrefix) + Q(failed.name), detail);
        break;
    }
    case check::CheckVerdict::Stopped:
        ShowBanner(State::Stopped, T(texts::kStopped), T(texts::kStoppedDetail));
        break;
    case check::CheckVerdict::LineError:
        detail = outcome.lineMessage.empty() ? T(texts::kNoAnswer) : Q(outcome.lineMessage);
        ShowBanner(State::LineFault, T(texts::kLineFault),
                   detail + QLatin1Char('\n') + T(texts::kLineFaultHint));
        break;
    case check::CheckVerdict::Refused:
        break; // never the end of a check that ran
    }
    if (!outcome.relaysRestored) {
        QStringList doubts;
        for (const check::RelayInDoubt& doubt : outcome.relaysInDoubt) {
            doubts << T(doubt.found != 0 ? texts::kRelayMayBeOff : texts::kRelayMayBeOn)
                          .arg(doubt.relay);
        }
        m_detail->setText(m_detail->text() + QLatin1Char('\n') + T(texts::kRelaysNotRestored) +
                          (doubts.isEmpty()
                               ? QString()
                               : QStringLiteral("（") + doubts.join(QStringLiteral("，")) +
                                     QStringLiteral("）")));
        if (m_closeWhenDone) {
            // The window is about to go: the terminal it was started from keeps the warning.
            std::fprintf(stderr,
                         "ktw5093-station: the relays were not put back (%s); check the "
                         "module before it leaves the line\n",
                         check::RelaysInDoubtText(outcome.relaysInDoubt).c_str());
        }
    }
    ShowKept(settled);
    ShowRunRetries(outcome);
    ShowTally();
    ShowLineQuality();
    AddRecent(settled.record);
    ReadyForNext(settled.disposition.nextModule ? QString() : m_testedSerial);
    emit outcomeShown();
    if (m_closeWhenDone) {
        close();
    }
}

void StationWindow::ShowKept(const Settlement& settled) {
    if (!settled.disposition.keep) {
        return;
    }
    if (!settled.recordsError.empty()) {
        // The verdict stands, but the operator must know the record is missing.
        const QString error = Q(settled.recordsError);
        m_detail->setText(m_detail->text() + QLatin1Char('\n') + T(texts::kRecordsFault) +
                          QStringLiteral(": ") + error);
        statusBar()->showMessage(T(texts::kRecordsFault) + QStringLiteral(": ") + error);
        return;
    }
    QStringList kept;
    if (!m_ledger.Keeper().ResultsPath().empty()) {
        kept << Q(m_ledger.Keeper().ResultsPath());
    }
    if (!settled.junitFile.empty()) {
        kept << QString::fromStdString(settled.junitFile.string());
    }
    if (!kept.isEmpty()) {
        statusBar()->showMessage(T(texts::kKeptIn) + kept.join(QStringLiteral(", ")));
    }
}

void StationWindow::ShowRunRetries(const check::CheckOutcome& outcome) {
    if (outcome.requests == 0) {
        m_runRetries->clear();
        return;
    }
    m_runRetries->setText(T(texts::kRunRetries).arg(outcome.retries).arg(outcome.requests));
}

void StationWindow::ShowLineQuality() {
    const RetryWindow& retries = m_ledger.Books().Retries();
    const double limit =
        m_plan ? m_plan->station.retryWarningPercent : check::StationSection{}.retryWarningPercent;
    if (!retries.Warns(limit)) {
        m_lineWarning->hide();
        return;
    }
    m_lineWarning->setText(T(texts::kLineWarning)
                               .arg(retries.Modules())
                               .arg(Q(YieldText(retries.Rate())))
                               .arg(Q(YieldText(limit / 100.0))));
    m_lineWarning->show();
}

void StationWindow::ShowRestored(const StationLedger::Restored& restored) {
    if (!restored.problem.empty()) {
        Refuse(T(texts::kRecordsFault), Q(restored.problem));
        return;
    }
    if (restored.torn) {
        statusBar()->showMessage(T(texts::kTornLine)
                                     .arg(restored.torn->line)
                                     .arg(Q(check::TornLinesPath(m_options.resultsPath))));
    } else if (restored.today > 0) {
        statusBar()->showMessage(T(texts::kResultsRead).arg(restored.today));
    }
}

void StationWindow::AddRecent(const check::ResultRecord& record) {
    QString verdict;
    QColor colour = kReadyColour;
    switch (record.verdict) {
    case check::CheckVerdict::Pass:
        verdict = T(texts::kPass);
        colour = kPassColour;
        break;
    case check::CheckVerdict::Fail:
        verdict = T(texts::kFailPrefix) + Q(record.firstFailure);
        colour = kFailColour;
        break;
    case check::CheckVerdict::Stopped:
        verdict = T(texts::kStopped);
        colour = kStoppedColour;
        break;
    case check::CheckVerdict::LineError:
        verdict = T(texts::kLineFault);
        colour = kLineColour;
        break;
    case check::CheckVerdict::Refused:
        verdict = T(texts::kRepair);
        colour = kRepairColour;
        break;
    }
    // The check's start as the record keeps it, so that the list reads the same after a restart.
    const QString time = QDateTime::fromSecsSinceEpoch(record.time.time_since_epoch().count())
                             .toLocalTime()
                             .toString(QStringLiteral("HH:mm:ss"));
    auto* item = new QListWidgetItem(time + QStringLiteral("  ") + Q(record.serial) +
                                     QStringLiteral("  ") + verdict);
    item->setForeground(colour);
    m_recent->insertItem(0, item);
    while (m_recent->count() > kRecentKept) {
        delete m_recent->takeItem(m_recent->count() - 1);
    }
}

void StationWindow::ShowBanner(State state, const QString& text, const QString& detail) {
    m_state = state;
    m_banner->setText(text);
    const QColor colour = BannerColour(state);
    const bool light = state == State::Ready;
    m_banner->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; }")
                                .arg(light ? QStringLiteral("#e8e8e8") : colour.name(),
                                     light ? colour.name() : QStringLiteral("white")));
    m_detail->setText(detail);
    m_detail->setStyleSheet(state == State::Fail || state == State::LineFault ||
                                    state == State::Refused || state == State::Repair
                                ? QStringLiteral("QLabel { color: %1; }").arg(colour.name())
                                : QString());
}

void StationWindow::Refuse(const QString& banner, const QString& reason) {
    ShowBanner(State::Refused, banner, reason);
    ReadyForNext(m_serial->text());
    emit outcomeShown();
}

void StationWindow::ReadyForNext(const QString& serial) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_serial, m_operator, m_start, m_choosePlan, m_port, m_baud, m_format, m_address}) {
        control->setEnabled(true);
    }
    m_stop->setEnabled(false);
    // Selected, so that a new scan replaces it.
    m_serial->setText(serial);
    m_serial->selectAll();
    m_serial->setFocus();
}

void StationWindow::ShowTally() {
    const DayTally& tally = m_ledger.Tally();
    m_tested->setText(QString::number(tally.Tested()));
    m_passed->setText(QString::number(tally.Passed()));
    m_failed->setText(QString::number(tally.Failed()));
    m_firstPassYield->setText(Q(YieldText(tally.FirstPassYield())));
    m_yield->setText(Q(YieldText(tally.FinalYield())));
}

void StationWindow::EndRequested(int count) {
    if (m_run.Running() && count > 1) {
        m_run.GiveUp();
        return;
    }
    // A question or file dialog would hold the program open.
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog != this) {
        dialog->close();
    }
    close();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // The relays go back before the window does: stop, and close when the check has ended.
    if (m_run.Running()) {
        m_closeWhenDone = true;
        m_run.Stop();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace rtu::station
