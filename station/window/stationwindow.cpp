#include "station/window/stationwindow.h"

#include "check/recordorigin.h"
#include "check/reportfile.h"
#include "check/reporttexts.h"
#include "check/scanrule.h"
#include "station/readiness.h"
#include "station/stationwords.h"
#include "station/window/stationlook.h"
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
using namespace look;

const QStringList kBaudTexts{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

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

// Columns of the grid of sockets: two for up to four, then up to four in two rows.
int GridColumns(std::size_t sockets) {
    return sockets <= 4 ? 2 : static_cast<int>((sockets + 1) / 2);
}

// The sockets as the station starts with them: from the command line, else from the plan given
// there (read here once more, as the window reads it after its controls are built).
std::vector<SocketSetup> StartSockets(const StationOptions& options) {
    std::optional<check::CheckPlan> plan;
    if (!options.planPath.empty()) {
        try {
            plan = check::LoadPlanFile(options.planPath);
        } catch (const check::PlanError&) {
            // Shown when the window loads it.
        }
    }
    return StationSockets(options, plan ? &*plan : nullptr);
}

QString StartProblemBanner(StartProblem::Kind kind) {
    switch (kind) {
    case StartProblem::Kind::NoPlan:
        return T(texts::kPlanMissing);
    case StartProblem::Kind::Plan:
        return T(texts::kPlanError);
    case StartProblem::Kind::Records:
        return T(texts::kRecordsFault);
    case StartProblem::Kind::Port:
        break;
    }
    return T(texts::kPortMissing);
}

QString StartProblemText(const StartProblem& problem, const std::string& port) {
    if (problem.kind == StartProblem::Kind::Port) {
        return Q(PortProblemText(problem.portAbsence, port));
    }
    const QString banner = StartProblemBanner(problem.kind);
    return problem.reason.empty() ? banner : banner + QStringLiteral("：") + Q(problem.reason);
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
               check::SoftwareText("ktw5093-station")),
      m_board(0) {
    for (SocketSetup& socket : StartSockets(m_options)) {
        m_panes.push_back(std::make_unique<SocketPane>(std::move(socket)));
    }
    m_board = SocketBoard(m_panes.size());
    BuildControls();
    // A badge scan ends with Enter too: on to the serial number.
    connect(m_operator, &QLineEdit::returnPressed, this, [this] { SerialEdit(0)->setFocus(); });
    for (int socket = 0; socket < SocketCount(); ++socket) {
        ConnectSocket(socket);
    }
    if (m_stopAll) {
        connect(m_stopAll, &QPushButton::clicked, this, &StationWindow::StopAll);
    }
    connect(m_choosePlan, &QPushButton::clicked, this, &StationWindow::ChoosePlanClicked);
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        if (!Running()) {
            ShowReadiness(0);
        }
    });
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
    m_readProblem = restored.said;
    if (!m_options.planPath.empty()) {
        LoadPlan(QString::fromStdString(m_options.planPath));
    } else {
        FillLineFields();
        ShowLineQuality();
        for (int socket = 0; socket < SocketCount(); ++socket) {
            ShowReadiness(socket);
        }
    }
    ShowRestored(restored);
    (m_operator->text().isEmpty() ? m_operator : SerialEdit(0))->setFocus();
}

void StationWindow::ConnectSocket(int socket) {
    SocketPane& pane = Pane(socket);
    connect(pane.start, &QPushButton::clicked, this, [this, socket] { StartClicked(socket); });
    connect(pane.serial, &QLineEdit::returnPressed, this, [this, socket] { StartClicked(socket); });
    connect(pane.stop, &QPushButton::clicked, this, [this, socket] { StopClicked(socket); });
    // A new serial typed: the verdict on the screen is the last module's, no longer this one's.
    connect(pane.serial, &QLineEdit::textEdited, this, [this, socket] {
        if (Pane(socket).state != State::Ready && !Pane(socket).run.Running()) {
            ShowReadiness(socket);
        }
    });
    if (pane.fullView) {
        connect(pane.fullView, &QPushButton::clicked, this,
                [this, socket] { OpenFullView(Pane(socket), this); });
    }
    connect(&pane.run, &StationRun::phaseStarted, this, [this, socket](const QString& phase) {
        Pane(socket).detail->setText(T(texts::kPhase) + Q(StepNameText(phase.toStdString())));
    });
    connect(&pane.run, &StationRun::stepFinished, this,
            [this, socket](const check::StepResult& step) { AddStepRow(socket, step); });
    connect(&pane.run, &StationRun::finished, this,
            [this, socket](const check::CheckOutcome& outcome) { CheckFinished(socket, outcome); });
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
        auto* label = new QLabel(T(name), planGroup);
        planGrid->addWidget(label, 1, column++);
        planGrid->addWidget(field, 1, column++);
        // Each socket has its own line, from the command line or the plan, shown on its pane.
        label->setVisible(!Grid());
        field->setVisible(!Grid());
    }
    planGrid->setColumnStretch(1, 1);
    page->addWidget(planGroup);

    if (Grid()) {
        BuildGrid(central, page);
    } else {
        BuildOneSocket(central, page);
    }

    setCentralWidget(central);
    m_dayTimer = new QTimer(this);
    resize(1000, 720);
    if (Grid()) {
        resize(1280, 900);
    }
}

// The operator field, made the same for either layout.
static QLineEdit* NewOperatorField(QWidget* parent, QLabel** label) {
    *label = new QLabel(QString::fromUtf8(texts::kOperator), parent);
    (*label)->setFont(designfonts::YaHei(kSerialPixels));
    auto* field = new QLineEdit(parent);
    field->setFont(designfonts::YaHei(kSerialPixels));
    return field;
}

static QLabel* NewLineWarning(QWidget* parent) {
    // Amber, not red: the modules still pass, the line asks again more often than it should.
    auto* warning = new QLabel(parent);
    warning->setWordWrap(true);
    warning->setFont(designfonts::YaHei(kCountPixels - 4));
    warning->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: black; padding: 4px; }")
            .arg(kAmber.name()));
    warning->hide();
    return warning;
}

void StationWindow::BuildOneSocket(QWidget* central, QVBoxLayout* page) {
    SocketPane& pane = Pane(0);
    auto* serialRow = new QHBoxLayout;
    QLabel* operatorLabel = nullptr;
    m_operator = NewOperatorField(central, &operatorLabel);
    serialRow->addWidget(operatorLabel);
    serialRow->addWidget(m_operator, 1);
    auto* serialLabel = new QLabel(T(texts::kSerial), central);
    serialLabel->setFont(designfonts::YaHei(kSerialPixels));
    pane.serial = new QLineEdit(central);
    pane.serial->setFont(designfonts::YaHei(kSerialPixels));
    pane.start = new QPushButton(T(texts::kStart), central);
    pane.stop = new QPushButton(T(texts::kStop), central);
    for (QPushButton* button : {pane.start, pane.stop}) {
        button->setFont(designfonts::YaHei(kCountPixels));
        button->setMinimumHeight(pane.serial->sizeHint().height());
        button->setAutoDefault(false);
    }
    pane.stop->setEnabled(false);
    // Mouse only: a scan during a check must not reach it through the keyboard focus.
    pane.stop->setFocusPolicy(Qt::NoFocus);
    serialRow->addWidget(serialLabel);
    serialRow->addWidget(pane.serial, 2);
    serialRow->addWidget(pane.start);
    serialRow->addWidget(pane.stop);
    page->addLayout(serialRow);

    m_lineWarning = NewLineWarning(central);
    page->addWidget(m_lineWarning);

    pane.banner = new QLabel(central);
    QFont bannerFont = designfonts::YaHei(kBannerPixels);
    bannerFont.setBold(true);
    pane.banner->setFont(bannerFont);
    pane.banner->setAlignment(Qt::AlignCenter);
    pane.banner->setMinimumHeight(kBannerHeight);
    pane.banner->setAutoFillBackground(true);
    // Which module the verdict above is of, in the banner's colours: a verdict left on the
    // screen is never taken for the next module's.
    pane.bannerSerial = new QLabel(central);
    pane.bannerSerial->setFont(designfonts::YaHei(kSerialPixels));
    pane.bannerSerial->setAlignment(Qt::AlignCenter);
    auto* bannerBox = new QVBoxLayout;
    bannerBox->setSpacing(0);
    bannerBox->addWidget(pane.banner);
    bannerBox->addWidget(pane.bannerSerial);
    page->addLayout(bannerBox);
    auto* detailRow = new QHBoxLayout;
    pane.detail = new QLabel(central);
    pane.detail->setFont(designfonts::YaHei(kCountPixels - 4));
    pane.detail->setWordWrap(true);
    pane.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailRow->addWidget(pane.detail, 1);
    // The run's retries beside the verdict: how hard the line worked for it.
    pane.runRetries = new QLabel(central);
    pane.runRetries->setFont(designfonts::YaHei(kCountPixels - 4));
    pane.runRetries->setAlignment(Qt::AlignRight | Qt::AlignTop);
    detailRow->addWidget(pane.runRetries);
    page->addLayout(detailRow);

    auto* lower = new QHBoxLayout;
    pane.steps = NewStepTable(central);
    lower->addWidget(pane.steps, 3);
    lower->addWidget(BuildToday(central), 2);
    page->addLayout(lower, 1);
}

void StationWindow::BuildGrid(QWidget* central, QVBoxLayout* page) {
    auto* operatorRow = new QHBoxLayout;
    QLabel* operatorLabel = nullptr;
    m_operator = NewOperatorField(central, &operatorLabel);
    m_stopAll = new QPushButton(T(texts::kStopAll), central);
    m_stopAll->setFont(designfonts::YaHei(kCountPixels));
    m_stopAll->setAutoDefault(false);
    m_stopAll->setFocusPolicy(Qt::NoFocus);
    m_stopAll->setEnabled(false);
    operatorRow->addWidget(operatorLabel);
    operatorRow->addWidget(m_operator, 1);
    operatorRow->addWidget(m_stopAll);
    page->addLayout(operatorRow);

    m_lineWarning = NewLineWarning(central);
    page->addWidget(m_lineWarning);

    auto* middle = new QHBoxLayout;
    m_socketGrid = new QWidget(central);
    // Holds the keyboard while every socket is busy, so that a scan lands in no other field.
    m_socketGrid->setFocusPolicy(Qt::ClickFocus);
    auto* grid = new QGridLayout(m_socketGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    const int columns = GridColumns(m_panes.size());
    for (int socket = 0; socket < SocketCount(); ++socket) {
        SocketPane& pane = Pane(socket);
        BuildCompactPane(pane, m_socketGrid);
        grid->addWidget(pane.frame, socket / columns, socket % columns);
    }
    middle->addWidget(m_socketGrid, 4);
    middle->addWidget(BuildToday(central), 1);
    page->addLayout(middle, 1);
}

// The day's counts and its recent results, the station's whatever socket tested.
QWidget* StationWindow::BuildToday(QWidget* parent) {
    auto* side = new QWidget(parent);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto* todayGroup = new QGroupBox(T(texts::kToday), side);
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
    sideLayout->addWidget(todayGroup);
    auto* recentGroup = new QGroupBox(T(texts::kRecent), side);
    auto* recentLayout = new QVBoxLayout(recentGroup);
    m_recent = new QListWidget(recentGroup);
    m_recent->setFocusPolicy(Qt::NoFocus);
    recentLayout->addWidget(m_recent);
    sideLayout->addWidget(recentGroup, 1);
    return side;
}

bool StationWindow::Running() const {
    for (const auto& pane : m_panes) {
        if (pane->run.Running()) {
            return true;
        }
    }
    return false;
}

bool StationWindow::LoadPlan(const QString& path) {
    try {
        m_plan = check::LoadPlanFile(path.toStdString());
    } catch (const check::PlanError& error) {
        m_plan.reset();
        m_planError = Q(error.what());
        m_planName->setText(T(texts::kNoPlan));
        FillLineFields();
        for (int socket = 0; socket < SocketCount(); ++socket) {
            ShowReadiness(socket);
        }
        emit outcomeShown();
        return false;
    }
    m_planError.clear();
    m_planName->setText(QFileInfo(path).fileName());
    m_planName->setToolTip(QFileInfo(path).absoluteFilePath());
    FillLineFields();
    ShowLineQuality(); // the plan may warn at another share of retries
    for (int socket = 0; socket < SocketCount(); ++socket) {
        if (!Running(socket)) {
            ShowReadiness(socket);
        }
    }
    return true;
}

// What a check would use: the command line (or the one socket's settings) first, then the
// plan, then the check's defaults.
void StationWindow::FillLineFields() {
    const check::LineChoice line =
        check::MergeLine(Pane(0).setup.line, m_plan ? m_plan->line : check::LineSection{});
    m_port->setText(Q(line.port));
    m_baud->setCurrentText(Q(line.baud));
    m_format->setText(Q(line.format));
    m_address->setText(Q(line.address));
}

// The line of a check in `socket`: the fields of the one socket as the operator left them, or a
// socket's own settings over the plan's [line].
std::optional<check::LineChoice> StationWindow::LineFor(int socket) {
    check::LineSection fields;
    if (Grid()) {
        fields = Pane(socket).setup.line;
    } else {
        fields.port = m_port->text().trimmed().toStdString();
        fields.baud = m_baud->currentText().trimmed().toStdString();
        fields.format = m_format->text().trimmed().toStdString();
        fields.address = m_address->text().trimmed().toStdString();
    }
    try {
        return check::ResolveLine(fields, *m_plan);
    } catch (const std::invalid_argument& error) {
        Refuse(socket, T(texts::kLineSettings), Q(error.what()));
        return std::nullopt;
    }
}

void StationWindow::StartClicked(int socket) {
    SocketPane& pane = Pane(socket);
    if (pane.run.Running()) {
        return;
    }
    const QString serial = pane.serial->text().trimmed();
    if (serial.isEmpty()) {
        pane.detail->setText(T(texts::kSerialMissing));
        pane.serial->setFocus();
        return;
    }
    const QString operatorId = m_operator->text().trimmed();
    if (operatorId.isEmpty()) {
        pane.detail->setText(T(texts::kOperatorMissing));
        m_operator->setFocus();
        return;
    }
    if (!m_plan) {
        if (m_planError.isEmpty()) {
            Refuse(socket, T(texts::kPlanMissing), QString());
        } else {
            Refuse(socket, T(texts::kPlanError), m_planError);
        }
        return;
    }
    // One rule for a serial and an operator, the check program's too, before the module is
    // touched: a scan split between two sockets, or a serial in the operator field, stops here.
    if (const check::ScanCheck checked = check::CheckSerial(serial.toStdString(), m_plan->station);
        !checked.Ok()) {
        Refuse(socket, T(texts::kSerialRefused),
               Q(ScanProblemText(checked, ScanField::Serial, m_plan->station)));
        return;
    }
    if (const check::ScanCheck checked =
            check::CheckOperator(operatorId.toStdString(), m_plan->station);
        !checked.Ok()) {
        Refuse(socket, T(texts::kOperatorRefused),
               Q(ScanProblemText(checked, ScanField::Operator, m_plan->station)));
        m_operator->setFocus();
        m_operator->selectAll();
        return;
    }
    if (const auto testing = m_board.Testing(serial.toStdString())) {
        Refuse(socket, T(texts::kSerialBusy),
               T(texts::kSerialBusyDetail)
                   .arg(serial, Q(Pane(static_cast<int>(*testing)).setup.name)));
        return;
    }
    const std::optional<check::LineChoice> line = LineFor(socket);
    if (!line) {
        return;
    }
    const std::string problem = m_ledger.Problem(*m_plan);
    ShowTally(); // with what other programs appended since
    if (!problem.empty()) {
        Refuse(socket, T(texts::kRecordsFault), Q(problem));
        return;
    }
    pane.testedSerial = serial;
    pane.testedOperator = operatorId;
    pane.testedLine = line;
    if (const auto refusal = m_ledger.RetestRefusal(serial.toStdString(), *m_plan)) {
        SendToRepair(socket, serial, *refusal);
        return;
    }
    if (m_ledger.Tally().IsRepeat(serial.toStdString())) {
        const auto answer = QMessageBox::question(
            this, T(texts::kRepeatTitle), T(texts::kRepeatQuestion).arg(serial),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Another socket may have taken the module while the question was open.
        if (answer != QMessageBox::Yes || m_board.Testing(serial.toStdString()) ||
            pane.run.Running()) {
            ReadyForNext(socket, QString());
            return;
        }
    }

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
    m_board.Started(static_cast<std::size_t>(socket), serial.toStdString());
    if (m_stopAll) {
        m_stopAll->setEnabled(!m_stoppingAll);
    }
    pane.run.Start(*m_plan, *line);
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

void StationWindow::ChoosePlanClicked() {
    const QString path =
        QFileDialog::getOpenFileName(this, T(texts::kChoosePlan), QString(), T(texts::kPlanFilter));
    if (!path.isEmpty()) {
        LoadPlan(path);
    }
    SerialEdit(0)->setFocus();
}

void StationWindow::AddStepRow(int socket, const check::StepResult& step) {
    SocketPane& pane = Pane(socket);
    AppendStepRow(pane.steps, step);
    if (pane.fullSteps) {
        AppendStepRow(pane.fullSteps, step);
    }
}

check::ReportContext StationWindow::TestedContext(const SocketPane& pane) const {
    check::ReportContext context{pane.testedSerial.toStdString(), m_plan->source, *pane.testedLine};
    context.operatorId = pane.testedOperator.toStdString();
    context.socket = pane.setup.name;
    return context;
}

void StationWindow::SendToRepair(int socket, const QString& serial, const check::Refusal& refusal) {
    SocketPane& pane = Pane(socket);
    const check::CheckOutcome outcome =
        check::RefusedOutcome(refusal, std::chrono::system_clock::now());
    const Settlement settled = m_ledger.Settle(outcome, TestedContext(pane), *m_plan, Today());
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
    ShowKept(pane, settled);
    AddRecent(settled.record);
    ShowLastVerdict(pane, settled.record);
    ReadyForNext(socket, QString());
    emit outcomeShown();
    emit outcomeShownIn(socket);
}

void StationWindow::CheckFinished(int socket, const check::CheckOutcome& outcome) {
    SocketPane& pane = Pane(socket);
    m_board.Finished(static_cast<std::size_t>(socket));
    const Settlement settled = m_ledger.Settle(outcome, TestedContext(pane), *m_plan, Today());
    QString detail;
    switch (outcome.verdict) {
    case check::CheckVerdict::Pass:
        ShowBanner(pane, State::Pass, T(texts::kPass), QString(), pane.testedSerial);
        break;
    case check::CheckVerdict::Fail: {
        const check::StepResult& failed = outcome.steps.at(*outcome.firstFailure);
        // The rows came in the outcome's order: the failing one is where the eye should go.
        if (const int row = static_cast<int>(*outcome.firstFailure); row < pane.steps->rowCount()) {
            pane.steps->scrollToItem(pane.steps->item(row, kStepNameColumn),
                                     QAbstractItemView::PositionAtCenter);
        }
        detail =
            T(texts::kExpected) + Q(failed.expected) + T(texts::kMeasured) + Q(failed.measured);
        ShowBanner(pane, State::Fail, T(texts::kFailPrefix) + Q(StepNameText(failed.name)), detail,
                   pane.testedSerial);
        break;
    }
    case check::CheckVerdict::Stopped:
        ShowBanner(pane, State::Stopped, T(texts::kStopped), T(texts::kStoppedDetail),
                   pane.testedSerial);
        break;
    case check::CheckVerdict::LineError:
        detail = outcome.lineFault == check::LineFault::None && outcome.lineMessage.empty()
                     ? T(texts::kNoAnswer)
                     : Q(LineFaultText(outcome, pane.testedLine->port));
        ShowBanner(pane, State::LineFault, T(texts::kLineFault),
                   detail + QLatin1Char('\n') + T(texts::kLineFaultHint), pane.testedSerial);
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
        pane.detail->setText(
            pane.detail->text() + QLatin1Char('\n') + T(texts::kRelaysNotRestored) +
            (doubts.isEmpty() ? QString()
                              : QStringLiteral("（") + doubts.join(QStringLiteral("，")) +
                                    QStringLiteral("）")));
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
    ShowKept(pane, settled);
    ShowRunRetries(pane, outcome);
    ShowTally();
    ShowLineQuality();
    AddRecent(settled.record);
    ShowLastVerdict(pane, settled.record);
    ReadyForNext(socket, settled.NextModule() ? QString() : pane.testedSerial);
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

void StationWindow::ShowKept(SocketPane& pane, const Settlement& settled) {
    if (!settled.disposition.keep) {
        return;
    }
    if (!settled.recordsError.empty()) {
        // The verdict stands, but the operator must know the record is missing: in red, also
        // under a green PASS.
        const QString error = Q(settled.recordsError);
        pane.detail->setText(pane.detail->text() + QLatin1Char('\n') + T(texts::kRecordsFault) +
                             QStringLiteral(": ") + error);
        pane.detail->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kFailColour.name()));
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
    if (!kept.isEmpty() && !m_stoppingAll) {
        statusBar()->showMessage(T(texts::kKeptIn) + kept.join(QStringLiteral(", ")));
    }
}

void StationWindow::ShowRunRetries(SocketPane& pane, const check::CheckOutcome& outcome) {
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
    m_lineWarning->setText(T(texts::kLineWarning)
                               .arg(retries.Modules())
                               .arg(Q(YieldText(retries.Rate())))
                               .arg(Q(YieldText(limit / 100.0))));
    m_lineWarning->show();
}

void StationWindow::ShowRestored(const StationLedger::Restored& restored) {
    if (!restored.problem.empty()) {
        return; // shown with whatever else keeps the station from testing
    }
    if (restored.torn) {
        statusBar()->showMessage(T(texts::kTornLine)
                                     .arg(restored.torn->line)
                                     .arg(Q(check::TornLinesPath(m_options.resultsPath))));
    } else if (restored.today > 0) {
        statusBar()->showMessage(T(texts::kResultsRead).arg(restored.today));
    }
}

namespace {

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
    switch (verdict) {
    case check::CheckVerdict::Pass:
        return kPassColour;
    case check::CheckVerdict::Fail:
        return kFailColour;
    case check::CheckVerdict::Stopped:
        return kStoppedColour;
    case check::CheckVerdict::LineError:
        return kLineColour;
    case check::CheckVerdict::Refused:
        return kRepairColour;
    }
    return kReadyColour;
}

// The check's start as the record keeps it, so that the list reads the same after a restart.
QString RecordClock(const check::ResultRecord& record) {
    return QDateTime::fromSecsSinceEpoch(record.time.time_since_epoch().count())
        .toLocalTime()
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

void StationWindow::AddRecent(const check::ResultRecord& record) {
    QString text = RecordClock(record) + QStringLiteral("  ");
    if (!record.socket.empty()) {
        text += T(texts::kRecentSocket).arg(Q(record.socket)) + QStringLiteral("  ");
    }
    auto* item =
        new QListWidgetItem(text + Q(record.serial) + QStringLiteral("  ") + VerdictWord(record));
    item->setForeground(VerdictColour(record.verdict));
    m_recent->insertItem(0, item);
    while (m_recent->count() > kRecentKept) {
        delete m_recent->takeItem(m_recent->count() - 1);
    }
}

void StationWindow::ShowLastVerdict(SocketPane& pane, const check::ResultRecord& record) {
    if (!pane.lastVerdict) {
        return;
    }
    pane.lastVerdict->setText(
        T(texts::kLastVerdict).arg(RecordClock(record), Q(record.serial), VerdictWord(record)));
    pane.lastVerdict->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(VerdictColour(record.verdict).name()));
}

void StationWindow::ShowBanner(SocketPane& pane, State state, const QString& text,
                               const QString& detail, const QString& serial) {
    pane.state = state;
    pane.banner->setText(text);
    pane.bannerSerial->setText(serial.isEmpty() ? QString() : T(texts::kBannerSerial).arg(serial));
    const QColor colour = BannerColour(state);
    const bool light = state == State::Ready;
    const QString style = QStringLiteral("QLabel { background-color: %1; color: %2; }")
                              .arg(light ? QStringLiteral("#e8e8e8") : colour.name(),
                                   light ? colour.name() : QStringLiteral("white"));
    pane.banner->setStyleSheet(style);
    pane.bannerSerial->setStyleSheet(style);
    pane.detail->setText(detail);
    pane.detail->setStyleSheet(state == State::Fail || state == State::LineFault ||
                                       state == State::Refused || state == State::Repair
                                   ? QStringLiteral("QLabel { color: %1; }").arg(colour.name())
                                   : QString());
}

// What keeps a socket from testing, shown before anyone scans; "请扫描序列号" only when nothing
// does.
void StationWindow::ShowReadiness(int socket) {
    SocketPane& pane = Pane(socket);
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
    ShowBanner(pane, State::Refused, StartProblemBanner(problems.front().kind),
               lines.join(QLatin1Char('\n')));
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
    // to go is brought here.
    const auto* typing = qobject_cast<QLineEdit*>(focusWidget());
    if (!Grid() || !typing || !typing->isEnabled()) {
        pane.serial->setFocus();
    }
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
