/*
 * Lets the operator pick rates, formats and an address range, runs a bus scan over them on a
 * worker thread and shows its progress, findings and ending. Start turns the widgets into scan
 * options and launches the thread; from there nothing on that thread touches a widget. An observer
 * wraps each report in a closure and queues it under a mutex, and a timer on the dialog's thread
 * runs the queue in order. The last closure is Finished, which joins the thread, restores the
 * controls and only then announces the end. A joinable thread is what counts as running, so Start,
 * Stop and closing all depend on that join.
 */
#include "ui/scandialog.h"

#include "protocol/hextext.h"
#include "scan/scantable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString DurationText(rtu::scan::Micros time) {
    // Rounded up, so a remainder never shows as 0 while time is left: 1 µs gives 1 秒, and
    // 59,000,001 µs gives 60, which the branch below turns into "1 分 0 秒".
    const long long seconds = (time.count() + 999'999) / 1'000'000;
    if (seconds < 60) {
        return QStringLiteral("%1 秒").arg(seconds);
    }
    return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

QString SettingText(const rtu::scan::Candidate& c) {
    return QStringLiteral("%1 %2 地址%3")
        .arg(c.baud)
        .arg(QString::fromStdString(c.format))
        .arg(c.address);
}

QListWidget* CheckList(QWidget* parent, const QStringList& items) {
    auto* list = new QListWidget(parent);
    for (const QString& text : items) {
        // Constructing the item with the list as its parent also appends it, and the list owns it
        // from then on.
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Everything starts ticked, so an untouched dialog scans all rates and formats.
        item->setCheckState(Qt::Checked);
    }
    return list;
}

// A list under its title, showing a whole number of rows.
QGroupBox* TitledBox(const QString& title, QListWidget* list, QWidget* parent) {
    constexpr int kRowsShown = 8;
    // The height comes from the first row, so the list must be filled before it gets here. With
    // rows of 20 pixels and a frame of 1, the list is fixed at 8 * 20 + 2 * 1 = 162 pixels.
    const int rowHeight = list->sizeHintForRow(0);
    list->setFixedHeight(kRowsShown * rowHeight + 2 * list->frameWidth());
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(list);
    return box;
}

// Returns the ticked texts in list order; the result is empty when nothing is ticked, which Start
// checks for.
QStringList Checked(const QListWidget* list) {
    QStringList texts;
    for (int k = 0; k < list->count(); ++k) {
        if (list->item(k)->checkState() == Qt::Checked) {
            texts << list->item(k)->text();
        }
    }
    return texts;
}

} // namespace

// Hears the scan on its thread and hands everything to the dialog's thread through the
// dialog's queue (a lock of ours, which the thread checker sees, where Qt's queued calls sync
// inside the uninstrumented library).
class ScanDialog::Observer : public rtu::scan::ScanObserver {
public:
    explicit Observer(ScanDialog& dialog) : m_dialog(dialog) {}
    void Trying(std::size_t index, std::size_t total, const rtu::scan::Candidate& c,
                rtu::scan::Micros timeLeft) override {
        // Captured by value: the closure runs later on the other thread, when the scanner's
        // reference may no longer be valid.
        m_dialog.Hand([index, total, c, timeLeft](ScanDialog& d) {
            d.ShowTrying(index, total, c, timeLeft);
        });
    }
    void Found(const rtu::scan::Finding& finding) override {
        m_dialog.Hand([finding](ScanDialog& d) { d.AddFinding(finding); });
    }
    void Frame(bool sent, const rtu::ByteString& bytes) override {
        // An atomic copy of the tick box, because this runs on the scan's thread, which must not
        // read a widget. Testing it first also saves the hex conversion of each frame when nobody
        // wants to see it.
        if (!m_dialog.m_showTraffic) {
            return;
        }
        const QString line = (sent ? QStringLiteral("扫描发送: ") : QStringLiteral("扫描接收: ")) +
                             QString::fromStdString(rtu::StrToHexText(bytes));
        // Emitted from the queue, so that the slot, which appends to the window's log, runs on the
        // dialog's thread.
        m_dialog.Hand([line](ScanDialog& d) { emit d.TrafficLine(line); });
    }

private:
    ScanDialog& m_dialog;
};

// Called on the scan's thread. The lock covers just the push, so the scan hardly waits for the
// dialog.
void ScanDialog::Hand(std::function<void(ScanDialog&)> step) {
    const std::lock_guard<std::mutex> lock(m_handedLock);
    m_handed.push_back(std::move(step));
}

void ScanDialog::DrainHanded() {
    // The queue is swapped out under the lock and run without it, so slow widget work does not
    // hold up the scan. Steps run in the order they were handed over; whatever arrives meanwhile
    // waits for the next tick.
    std::vector<std::function<void(ScanDialog&)>> steps;
    {
        const std::lock_guard<std::mutex> lock(m_handedLock);
        steps.swap(m_handed);
    }
    for (auto& step : steps) {
        step(*this);
    }
}

ScanDialog::ScanDialog(rtu::SerialComm& port, QWidget* parent) : QDialog(parent), m_port(port) {
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("扫描总线"));
    QStringList rates;
    for (const int rate : rtu::scan::AllRates()) {
        rates << QString::number(rate);
    }
    QStringList formats;
    for (const std::string& format : rtu::scan::AllFormats()) {
        formats << QString::fromStdString(format);
    }
    m_rates = CheckList(this, rates);
    m_formats = CheckList(this, formats);
    m_first = new QSpinBox(this);
    m_last = new QSpinBox(this);
    for (QSpinBox* box : {m_first, m_last}) {
        box->setRange(rtu::scan::kLowestAddress, rtu::scan::kHighestAddress);
    }
    // Without this both boxes would hold the same value and the default range would be a single
    // address.
    m_last->setValue(rtu::scan::kHighestAddress);
    m_allowance = new QSpinBox(this);
    m_allowance->setRange(1, 10000);
    m_allowance->setSuffix(QStringLiteral(" ms"));
    m_allowance->setValue(static_cast<int>(rtu::scan::kDefaultAllowance.count()));
    m_all = new QCheckBox(QStringLiteral("找到后继续（多站总线）"), this);
    m_traffic = new QCheckBox(QStringLiteral("显示扫描报文"), this);

    // Each list in a titled box of its own, tall enough for whole rows; the address range and
    // the options at the top of theirs, so that nothing floats in spare space.
    auto* choices = new QHBoxLayout;
    choices->addWidget(TitledBox(QStringLiteral("波特率"), m_rates, this));
    choices->addWidget(TitledBox(QStringLiteral("格式"), m_formats, this));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto* range = new QHBoxLayout;
    range->addWidget(m_first);
    range->addWidget(new QLabel(QStringLiteral("至"), this));
    range->addWidget(m_last);
    range->addStretch();
    form->addRow(QStringLiteral("地址"), range);
    form->addRow(QStringLiteral("应答余量"), m_allowance);
    form->addRow(m_all);
    form->addRow(m_traffic);
    auto* options = new QVBoxLayout;
    options->addLayout(form);
    options->addStretch();
    choices->addLayout(options, 1);

    m_start = new QPushButton(QStringLiteral("开始"), this);
    m_stop = new QPushButton(QStringLiteral("停止"), this);
    m_use = new QPushButton(QStringLiteral("使用"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(m_use);

    m_progress = new QProgressBar(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_table = new QTableWidget(0, 5, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("波特率"), QStringLiteral("格式"),
                                        QStringLiteral("地址"), QStringLiteral("应答"),
                                        QStringLiteral("首次读数")});
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setMinimumSectionSize(64);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);
    resize(640, 480);

    connect(m_start, &QPushButton::clicked, this, &ScanDialog::Start);
    connect(m_stop, &QPushButton::clicked, this, &ScanDialog::Stop);
    connect(m_use, &QPushButton::clicked, this, &ScanDialog::UseSelected);
    // Keeps the atomic in step with the box. The box stays enabled during a scan, so a tick takes
    // effect from the next frame.
    connect(m_traffic, &QCheckBox::toggled, this, [this](bool on) { m_showTraffic = on; });
    m_drain = new QTimer(this);
    m_drain->setInterval(kDrainInterval);
    connect(m_drain, &QTimer::timeout, this, &ScanDialog::DrainHanded);
    // Sets the idle state of the buttons; it needs all the widgets above to exist already.
    ShowRunning(false);
}

// The thread uses this dialog's members and the port, so it must be over before they go;
// destroying a std::thread that is still joinable would also terminate the program. Steps still
// queued are dropped, so ScanEnded is not emitted on this path.
ScanDialog::~ScanDialog() {
    m_stopFlag = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ScanDialog::SetLine(const QString& portName, const rtu::scan::Candidate& present) {
    m_portName = portName;
    m_present = present;
}

rtu::scan::ScanOptions ScanDialog::ChosenOptions() const {
    rtu::scan::ScanOptions options;
    // Emptied first so that the sets hold the ticked entries and nothing a fresh ScanOptions may
    // bring along.
    options.sets.rates.clear();
    for (const QString& rate : Checked(m_rates)) {
        options.sets.rates.push_back(rate.toInt());
    }
    options.sets.formats.clear();
    for (const QString& format : Checked(m_formats)) {
        options.sets.formats.push_back(format.toStdString());
    }
    // The two boxes may be filled in either order: 50 to 10 scans addresses 10 to 50.
    options.sets.firstAddress = std::min(m_first->value(), m_last->value());
    options.sets.lastAddress = std::max(m_first->value(), m_last->value());
    options.present = m_present;
    options.allowance = std::chrono::milliseconds(m_allowance->value());
    options.all = m_all->isChecked();
    return options;
}

void ScanDialog::Start() {
    if (Running()) {
        return;
    }
    const rtu::scan::ScanOptions options = ChosenOptions();
    // Checked before anything is cleared or announced, so a refused start leaves the last findings
    // on show and the window's port alone.
    if (options.sets.rates.empty() || options.sets.formats.empty()) {
        m_status->setText(QStringLiteral("请至少选择一个波特率和一个格式"));
        return;
    }
    m_found.clear();
    m_table->setRowCount(0);
    // A placeholder until the first ShowTrying brings the real total; a range of 0 to 0 would make
    // Qt draw a busy bar instead.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    // The candidates asked beside the share: a long scan moves the share by 1 % in minutes.
    m_progress->setFormat(QStringLiteral("%v/%m（%p%）"));
    m_status->setText(QStringLiteral("开始扫描 %1").arg(m_portName));
    // The window's slot runs inside this emit, so its port is closed before the thread below
    // starts to use it.
    emit ScanStarting();
    // Cleared before the thread exists; a flag left over from an earlier stop would otherwise
    // still be set when the new scan reads it.
    m_stopFlag = false;
    ShowRunning(true);
    // The options and the port name go in as copies, so the thread reads neither the widgets nor
    // m_portName, which SetLine may replace.
    m_thread = std::thread([this, options, portName = m_portName.toStdString()] {
        Observer observer(*this);
        rtu::scan::BusScanner scanner(m_port);
        const rtu::scan::ScanResult result = scanner.Run(portName, options, observer, m_stopFlag);
        // The thread's last act: it cannot join itself, so the dialog's thread does that in
        // Finished. Being queued last, it runs after every finding and traffic line of this scan.
        Hand([result](ScanDialog& d) { d.Finished(result); });
    });
    m_drain->start();
}

// Only asks: the flag is read by the scanner, and Running() stays true until Finished has joined
// the thread.
void ScanDialog::Stop() {
    if (Running()) {
        m_stopFlag = true;
        m_status->setText(QStringLiteral("正在停止…"));
    }
}

void ScanDialog::ShowTrying(std::size_t index, std::size_t total, const rtu::scan::Candidate& c,
                            rtu::scan::Micros timeLeft) {
    m_progress->setRange(0, static_cast<int>(total));
    // The index counts from 0, so the bar shows the candidates already done and the text the one
    // in hand: index 4 of 200 gives 4/200 on the bar and 5/200 in the status.
    m_progress->setValue(static_cast<int>(index));
    m_status->setText(QStringLiteral("正在尝试 %1（%2/%3），剩余约 %4")
                          .arg(SettingText(c))
                          .arg(index + 1)
                          .arg(total)
                          .arg(DurationText(timeLeft)));
}

void ScanDialog::AddFinding(const rtu::scan::Finding& finding) {
    // Findings and table rows grow together, so row n is m_found[n]; UseSelected relies on this,
    // and sorting the table would break it.
    m_found.push_back(finding);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString answer = finding.kind == rtu::scan::FindingKind::Module
                               ? QStringLiteral("模块")
                               : QStringLiteral("拒绝（异常码 %1）")
                                     .arg(finding.exceptionCode, 2, 16, QLatin1Char('0'))
                                     .toUpper();
    const QStringList cells{QString::number(finding.at.baud),
                            QString::fromStdString(finding.at.format),
                            QString::number(finding.at.address), answer,
                            QString::fromStdString(rtu::scan::FirstValuesText(finding))};
    for (int column = 0; column < cells.size(); ++column) {
        m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // The first finding is selected at once, so "使用" works without a click in the table; later
    // ones leave the selection as it is.
    if (row == 0) {
        m_table->selectRow(0);
    }
    m_use->setEnabled(true);
}

void ScanDialog::Finished(const rtu::scan::ScanResult& result) {
    // The wait is short, since handing over this step was the thread's last work. The join also
    // makes Running() false, which has to happen before ScanEnded lets the window take its port
    // back.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_drain->stop();
    ShowRunning(false);
    ShowEnd(result);
    QString text;
    switch (result.end) {
    case rtu::scan::ScanEnd::Finished:
        text = QStringLiteral("扫描完成");
        break;
    case rtu::scan::ScanEnd::FoundOne:
        text = QStringLiteral("找到模块，扫描结束");
        break;
    case rtu::scan::ScanEnd::Stopped:
        text = QStringLiteral("扫描已停止");
        break;
    case rtu::scan::ScanEnd::LineFault:
        text = QStringLiteral("串口故障：%1").arg(QString::fromStdString(result.fault));
        break;
    }
    // Added to whichever ending was chosen above, so a stopped or failed scan also tells how far
    // it came.
    text += QStringLiteral("：%1/%2 个候选，找到 %3 个")
                .arg(result.tried)
                .arg(result.total)
                .arg(result.findings.size());
    if (!result.activity.empty()) {
        QStringList settings;
        for (const rtu::scan::Activity& a : result.activity) {
            settings << QStringLiteral("%1 %2").arg(a.baud).arg(QString::fromStdString(a.format));
        }
        text += QStringLiteral("；线路上有其他信号（%1），未计为模块")
                    .arg(settings.join(QStringLiteral("、")));
    }
    if (!result.fixedLine.empty()) {
        text +=
            QStringLiteral("；该网络端口的波特率和格式由服务器设定，无法在此更改：只扫描了地址");
    }
    m_status->setText(text);
    // Last, after the join and the final status: the window's slot may reopen the port from within
    // this emit.
    emit ScanEnded();
}

// The bar says how the scan ended: full once it is over (every candidate asked, or the module
// it was looking for found), at the candidates asked when it was stopped or the line failed.
void ScanDialog::ShowEnd(const rtu::scan::ScanResult& result) {
    // At least 1, because a scan that ended with no candidates would otherwise give the 0 to 0
    // range of a busy bar.
    const int total = std::max(1, static_cast<int>(result.total));
    m_progress->setRange(0, total);
    switch (result.end) {
    case rtu::scan::ScanEnd::Finished:
        m_progress->setValue(total);
        m_progress->setFormat(QStringLiteral("完成"));
        break;
    case rtu::scan::ScanEnd::FoundOne:
        m_progress->setValue(total);
        m_progress->setFormat(QStringLiteral("找到模块"));
        break;
    case rtu::scan::ScanEnd::Stopped:
        m_progress->setValue(static_cast<int>(result.tried));
        m_progress->setFormat(QStringLiteral("已停止 %v/%m"));
        break;
    case rtu::scan::ScanEnd::LineFault:
        m_progress->setValue(static_cast<int>(result.tried));
        m_progress->setFormat(QStringLiteral("串口故障 %v/%m"));
        break;
    }
}

void ScanDialog::UseSelected() {
    const int row = m_table->currentRow();
    // The current row is -1 when nothing is selected.
    if (row < 0 || row >= static_cast<int>(m_found.size())) {
        return;
    }
    const rtu::scan::Candidate& c = m_found[static_cast<std::size_t>(row)].at;
    emit UseClicked(c.baud, QString::fromStdString(c.format), c.address);
}

void ScanDialog::ShowRunning(bool running) {
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    // After a scan the button depends on there being a finding to use; Start clears m_found first,
    // so a new scan begins with it off.
    m_use->setEnabled(!running && !m_found.empty());
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_rates, m_formats, m_first, m_last, m_allowance, m_all}) {
        w->setEnabled(!running);
    }
}

// Closing while a scan runs stops it first: the window gets its port back only once the scan
// has let go of it.
void ScanDialog::closeEvent(QCloseEvent* event) {
    if (Running()) {
        Stop();
        // The dialog stays open after this and does not close by itself when the scan ends;
        // closing has to be asked for again.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a QDialog through here and not through closeEvent, so the same guard is needed in
// both.
void ScanDialog::reject() {
    if (Running()) {
        Stop();
        return;
    }
    QDialog::reject();
}
