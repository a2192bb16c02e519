// The bus scan beside the designed controls: "扫描总线…" in the port group's context menu (and
// Ctrl+Shift+S) opens the scan dialog; while a scan runs the window leaves its port alone.
#include "ui/rtutest.h"

#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "ui/scandialog.h"
#include "ui/trafficlog.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

void TfrmRTUTest::CreateScanDialog() {
    m_scanDialog = new ScanDialog(*XMODEM1, this);
    m_scanDialog->setModal(true); // the window's controls wait while the dialog is up
    auto* action = new QAction(QStringLiteral("扫描总线…"), GroupBox3);
    GroupBox3->setContextMenuPolicy(Qt::ActionsContextMenu);
    GroupBox3->addAction(action);
    connect(action, &QAction::triggered, this, &TfrmRTUTest::ScanBusClick);
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")), this);
    connect(shortcut, &QShortcut::activated, this, &TfrmRTUTest::ScanBusClick);
    connect(m_scanDialog, &ScanDialog::ScanStarting, this, &TfrmRTUTest::PauseForScan);
    connect(m_scanDialog, &ScanDialog::ScanEnded, this, &TfrmRTUTest::ResumeAfterScan);
    connect(m_scanDialog, &ScanDialog::UseClicked, this, &TfrmRTUTest::UseScanFinding);
    connect(m_scanDialog, &ScanDialog::TrafficLine, this,
            [this](const QString& line) { AppendLogLine(line.toStdString()); });
}

void TfrmRTUTest::ScanBusClick() {
    rtu::scan::Candidate present;
    present.baud = ComboBox1->currentText().toInt();
    present.format = ComboBox6->currentText().toStdString();
    present.address = m_slaveAddress;
    m_scanDialog->SetLine(Edit1->text(), present);
    m_scanDialog->show();
    m_scanDialog->raise();
    m_scanDialog->activateWindow();
}

// The receive poll and the automatic reading stop, and the port is let go, so that the scan
// has the line to itself; "自动读取" keeps its tick and resumes with the timers.
void TfrmRTUTest::PauseForScan() {
    Timer1->stop();
    Timer2->stop();
    m_portOpenBeforeScan = XMODEM1->Connected();
    if (m_portOpenBeforeScan) {
        XMODEM1->Close();
    }
}

void TfrmRTUTest::ResumeAfterScan() {
    if (m_portOpenBeforeScan) {
        Button1Click(); // opened again with the window's own fields, as before the scan
    }
    Timer1->start();
    Timer2->start();
}

void TfrmRTUTest::UseScanFinding(int baud, const QString& format, int address) {
    ComboBox1->setCurrentText(QString::number(baud));
    ComboBox6->setCurrentText(format);
    edmodaddr->setText(QString::number(address));
}
