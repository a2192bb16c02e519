// Creation of the window and its side of the link and of the status decoder.
#include "ui/rtutest.h"

#include "link/qt/localetimestamp.h"
#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "record/csvrecord.h"
#include "ui/errorbox.h"
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/ledround.h"
#include "ui/instruments/switchrocker.h"
#include "ui/portcompletions.h"
#include "ui/scandialog.h"
#include "ui/trafficlog.h"
#include "ui/trend/trendtab.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

TfrmRTUTest::TfrmRTUTest(std::unique_ptr<rtu::SerialBackend> backend, QWidget* parent)
    : QWidget(parent), XMODEM1(std::make_unique<rtu::SerialComm>(std::move(backend))),
      m_link(std::make_unique<rtu::SerialLink>(*XMODEM1, *this)),
      m_timeStamp(new rtu::LocaleTimeStamp(this)) {
    CreateControls();
    CreateHealthLight();
    m_log = std::make_unique<TrafficLog>(Memo1);
    m_log->OnMirrorFailure([this](const QString& report) { ShowErrorBoxWhenFree(this, report); });
    m_timeStamp->WatchLocaleChanges(this);
    OfferSerialPorts();
    FormCreate();
    ConnectHandlers();
    CreateScanDialog();
    Timer1->start();
    Timer2->start();
}

TfrmRTUTest::TfrmRTUTest() : TfrmRTUTest(rtu::MakePlatformSerialBackend()) {}

// A scan running on the port stops first (the dialog waits for its thread); the link refers to
// the port, so it goes next; the port closes itself when destroyed.
TfrmRTUTest::~TfrmRTUTest() {
    delete m_scanDialog;
    m_link.reset();
    XMODEM1.reset();
}

void TfrmRTUTest::FormCreate() {
    m_link->ResetLinkMode();
    m_slaveAddress = 1;
    BuildIoListRows();
}

// The port name stays free text; the machine's serial ports are offered as completions.
void TfrmRTUTest::OfferSerialPorts() {
    new PortCompletions(Edit1);
}

int TfrmRTUTest::LinkMode() const {
    return m_link->LinkMode();
}

QString TfrmRTUTest::StatusPanelText(int panel) const {
    return m_statusPanels.at(static_cast<std::size_t>(panel))->text();
}

void TfrmRTUTest::AppendLogLine(const std::string& line) {
    m_log->Append(line);
}

void TfrmRTUTest::SetGaugePosition(int gauge, double position) {
    TabSheet1->Gauge(gauge)->SetPosition(position); // the gauge itself ignores a NaN
}

double TfrmRTUTest::GaugePosition(int gauge) {
    return TabSheet1->Gauge(gauge)->Position();
}

void TfrmRTUTest::SetValueLabel(int gauge, const std::string& caption) {
    TabSheet1->ShowValue(gauge, QString::fromStdString(caption));
    TabSheet1->ShowValueStale(gauge, false);
}

void TfrmRTUTest::SetLed(int led, bool active) {
    TabSheet1->Led(led)->SetActive(active);
}

void TfrmRTUTest::SetRocker(int rocker, bool active) {
    TabSheet1->Rocker(rocker)->SetActive(active);
}

std::string TfrmRTUTest::TimeStamp() {
    return m_timeStamp->TimeStamp();
}

std::string TfrmRTUTest::DecimalSeparator() {
    return m_timeStamp->DecimalSeparator();
}

void TfrmRTUTest::ProcessPendingEvents() {
    m_log->Flush(); // what the operator types meanwhile goes after the lines so far
    QCoreApplication::processEvents();
}

void TfrmRTUTest::SetPortStatus(const std::string& text) {
    const QString status = QString::fromStdString(text);
    m_statusPanels[1]->setText(status);
    // A long device path can still outgrow the panel; the tip always has the whole text.
    m_statusPanels[1]->setToolTip(status);
}

void TfrmRTUTest::SetCsvRecord(std::unique_ptr<rtu::CsvRecord> record) {
    if (record) {
        // Reported once, like a failing --log copy: an error box the operator sees (the traffic
        // log keeps its designed lines) and stderr for a script; the run goes on.
        record->OnWriteFailure([this](const std::string& message) {
            std::fprintf(stderr, "ktw5093-rtutest: %s\n", message.c_str());
            ShowErrorBoxWhenFree(this, QString::fromStdString(message));
        });
    }
    m_readings.SetCsvRecord(std::move(record));
}
