// The station window's frame: the plan and line, the operator, the sockets' panes (one in the
// large sizes, or a grid of compact ones), the day's counts and the recent list, and what
// connects them.
#include "station/window/stationwindow.h"

#include "check/recordorigin.h"
#include "link/portsettings.h"
#include "station/stationwords.h"
#include "station/window/askpanel.h"
#include "station/window/busygrid.h"
#include "station/window/elidedlabel.h"
#include "station/window/qtext.h"
#ifdef RTU_WITH_DATABASE
#include "station/window/databaselabel.h"
#endif
#include "station/window/stationlook.h"
#include "station/window/stationtexts.h"
#include "ui/look/appicons.h"
#include "ui/look/designfonts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace rtu::station {

namespace {

using namespace std::chrono_literals;
using namespace look;

// Midnight is noticed within this; the day's counts then start from zero.
constexpr auto kDayCheckInterval = 1min;
// How long a scan refused while every socket was busy stays said over the grid.
constexpr auto kScanNoticeShown = 10s;

DayTally::Day Today() {
    return LocalDay(std::chrono::system_clock::now());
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

QLabel* CountLabel() {
    auto* label = new QLabel(QStringLiteral("0"));
    label->setFont(designfonts::YaHei(kCountPixels));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the widest figure from the start: the first yield shown widens nothing.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("100.0 %")));
    return label;
}

} // namespace

StationWindow::StationWindow(StationOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)),
      m_ledger(ResultKeeper(m_options.resultsPath, m_options.junitDir), m_options.station,
               check::SoftwareText("ktw5093-station")),
      m_books(m_ledger, Today), m_board(0) {
    for (SocketSetup& socket : StartSockets(m_options)) {
        m_panes.push_back(std::make_unique<SocketPane>(std::move(socket)));
    }
    m_board = SocketBoard(m_panes.size());
    BuildControls();
    connect(m_operator, &QLineEdit::returnPressed, this, &StationWindow::FocusAfterBadge);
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
    if (m_socketGrid) {
        m_focusWait = new QTimer(this);
        m_focusWait->setSingleShot(true);
        m_focusWait->setInterval(static_cast<int>(BusyGrid::kQuietMs));
        connect(m_focusWait, &QTimer::timeout, this, &StationWindow::FocusWhenQuiet);
    }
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
    for (const check::ResultRecord& record : restored.last) {
        m_statistics.Add(record);
    }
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
    StartForwarder();
    (m_operator->text().isEmpty() ? m_operator : SerialEdit(0))->setFocus();
}

// After the restore, which may have rewritten the results file: the forwarder reads it as kept.
void StationWindow::StartForwarder() {
#ifdef RTU_WITH_DATABASE
    if (!m_options.database.empty() && !m_options.resultsPath.empty()) {
        m_database = new DatabaseLabel(m_options.resultsPath, m_options.database, statusBar());
        statusBar()->addPermanentWidget(m_database);
    }
#endif
}

QLabel* StationWindow::DatabaseStatus() const {
#ifdef RTU_WITH_DATABASE
    return m_database;
#else
    return nullptr;
#endif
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
    ConnectAskPanel(pane);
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
    for (const std::string& rate : ModuleBaudRateTexts()) { // the link's list
        m_baud->addItem(Q(rate));
    }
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

    // The test view first; the statistics beside it, for every socket or one.
    m_pages = new QTabWidget(this);
    m_pages->setDocumentMode(true);
    m_pages->addTab(central, T(texts::kTestTab));
    m_statsPage = new StatsPage(m_pages);
    m_pages->addTab(m_statsPage, T(texts::kStatsTab));
    ConnectStatistics();
    setCentralWidget(m_pages);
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

static ElidedLabel* NewLineWarning(QWidget* parent) {
    // Amber, not red: the modules still pass, the line asks again more often than it should.
    auto* warning = new ElidedLabel(parent);
    warning->setFont(designfonts::YaHei(kCountPixels - 4));
    warning->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: black; padding: 2px 4px; }")
            .arg(kAmber.name()));
    // One line in a place of its own, kept while it is hidden: a warning that comes and goes,
    // or grows a rule, moves nothing below it (the whole text is in the tool tip).
    warning->setFixedHeight(warning->fontMetrics().height() + 6);
    QSizePolicy policy = warning->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    warning->setSizePolicy(policy);
    warning->hide();
    return warning;
}

// The two warnings over the test view, the line's quality and the drift, side by side in their
// fixed places: one line of the window's height for both.
static QHBoxLayout* NewWarningStrip(ElidedLabel* lineWarning, ElidedLabel* driftWarning) {
    auto* strip = new QHBoxLayout;
    strip->addWidget(lineWarning, 1);
    strip->addWidget(driftWarning, 1);
    return strip;
}

// The station of one socket: its pane in the large sizes, the operator before the serial.
void StationWindow::BuildOneSocket(QWidget* central, QVBoxLayout* page) {
    SocketPane& pane = Pane(0);
    QLabel* operatorLabel = nullptr;
    m_operator = NewOperatorField(central, &operatorLabel);
    const PaneParts parts = BuildPaneParts(pane, central, PaneSize::Large);
    parts.serialRow->insertWidget(0, operatorLabel);
    parts.serialRow->insertWidget(1, m_operator, 1);
    page->addLayout(parts.serialRow);

    m_lineWarning = NewLineWarning(central);
    m_driftWarning = NewLineWarning(central);
    page->addLayout(NewWarningStrip(m_lineWarning, m_driftWarning));
    page->addLayout(parts.bannerBox);
    page->addLayout(parts.detailRow);

    auto* lower = new QHBoxLayout;
    lower->addWidget(pane.stepsArea, 3);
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
    // A scan no socket could take is said here, in a place of its own that the next record's
    // "结果已保存" in the status bar does not take over.
    m_scanNotice = new ElidedLabel(central);
    m_scanNotice->setFont(designfonts::YaHei(kCountPixels - 4));
    m_scanNotice->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kFailColour.name()));
    m_scanNoticeTimer = new QTimer(this);
    m_scanNoticeTimer->setSingleShot(true);
    m_scanNoticeTimer->setInterval(kScanNoticeShown);
    connect(m_scanNoticeTimer, &QTimer::timeout, m_scanNotice,
            [this] { m_scanNotice->SetFullText({}); });
    operatorRow->addWidget(operatorLabel);
    operatorRow->addWidget(m_operator, 1);
    operatorRow->addWidget(m_scanNotice, 1);
    operatorRow->addWidget(m_stopAll);
    page->addLayout(operatorRow);

    m_lineWarning = NewLineWarning(central);
    m_driftWarning = NewLineWarning(central);
    page->addLayout(NewWarningStrip(m_lineWarning, m_driftWarning));

    auto* middle = new QHBoxLayout;
    // Holds the keyboard while every socket is busy, so that a scan lands in no other field.
    m_socketGrid = new BusyGrid(
        central, [this] { ScanRefusedWhileBusy(); },
        [this] { return FreeSerialField() != nullptr; });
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

} // namespace rtu::station
