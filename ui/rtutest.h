#pragma once

#include "link/linkhost.h"
#include "protocol/statustargets.h"
#include "record/readallrecorder.h"
#include "record/trendmodel.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QStyleOptionViewItem;
class QTabWidget;
class QTableWidget;
class QTimer;
class DockSplitter;
class HealthLight;
class InstrumentPanel;
class ScanDialog;
class StatisticsDialog;
class TrafficLog;
class TrendTab;

namespace rtu {
class SerialBackend;
class SerialComm;
class SerialLink;
class LocaleTimeStamp;
struct LinkStatistics;
class CsvRecord;
enum class RelayState;
} // namespace rtu

// The main window: the controls, their handlers, and the window's side of the link (log,
// time stamp, status bar) and of the status decoder (list cells and instruments).
class TfrmRTUTest : public QWidget, public rtu::StatusTargets, public rtu::LinkHost {
    Q_OBJECT
public:
    // The serial backend is injectable so tests can run the window against their own line.
    explicit TfrmRTUTest(std::unique_ptr<rtu::SerialBackend> backend, QWidget* parent = nullptr);
    TfrmRTUTest();
    ~TfrmRTUTest() override;

    std::int32_t SlaveAddress() const { return m_slaveAddress; }
    int LinkMode() const;
    TrafficLog& Log() { return *m_log; }
    // The analog inputs over time, as the trend page draws them.
    const rtu::TrendModel& Trend() const { return m_readings.Trend(); }
    // Every later read-all exchange is also recorded as a row of this CSV file.
    void SetCsvRecord(std::unique_ptr<rtu::CsvRecord> record);
    QString StatusPanelText(int panel) const;
    // The health light in the first status-bar panel and its statistics dialog.
    HealthLight* HealthIndicator() const { return m_healthLight; }
    StatisticsDialog* StatisticsWindow() const { return m_statisticsDialog; }
    const rtu::LinkStatistics& LinkStatistics() const;
    ScanDialog* ScanWindow() const { return m_scanDialog; }
    // The bus scan: opens its dialog; the scan pauses the window's reading and takes it back.
    void ScanBusClick();
    void PauseForScan();
    void ResumeAfterScan();
    void UseScanFinding(int baud, const QString& format, int address);

    // Event handlers, bound to their controls and timers.
    void Button1Click();
    void BitBtn1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Timer1Timer();
    void Timer2Timer();
    void iSwitchRocker1Change();
    void iSwitchRocker2Change();
    void iSwitchRocker3Change();
    void iSwitchRocker4Change();
    void ComboBox2Change();
    void HealthLightDoubleClick();
    void StatisticsResetClick();
    // The per-row drawing rule of the IO status list; `option` holds the list's own settings.
    void ListView1AdvancedCustomDrawItem(const QString& caption,
                                         QStyleOptionViewItem& option) const;

    // rtu::StatusTargets and rtu::LinkHost
    void AppendLogLine(const std::string& line) override;
    void SetListValue(int row, const std::string& text) override;
    void SetGaugePosition(int gauge, double position) override;
    double GaugePosition(int gauge) override;
    void SetValueLabel(int gauge, const std::string& caption) override;
    void SetLed(int led, bool active) override;
    void SetRocker(int rocker, bool active) override;
    std::string TimeStamp() override;
    std::string DecimalSeparator() override;
    void ProcessPendingEvents() override;
    void SetPortStatus(const std::string& text) override;
    void ExchangeStarted(rtu::ExchangeKind kind) override;
    void ExchangeEnded(const rtu::ExchangeRecord& record) override;
    void HealthChanged() override;

    // The controls, under their design names.
    QFrame* Panel1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox6 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edmodaddr = nullptr;
    QPushButton* Button2 = nullptr;
    QFrame* Panel2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    InstrumentPanel* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TrendTab* TabSheet3 = nullptr;
    DockSplitter* Splitter1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QFrame* Panel3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QTableWidget* ListView1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button11 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

private:
    void CreateControls();
    void ConnectHandlers();
    void FormCreate();
    void BuildIoListRows();
    void OfferSerialPorts();
    void ReadAll();
    void SwitchRelay(int relay, rtu::RelayState state);
    void RockerChanged(int rocker);
    void CreateHealthLight();
    void CreateScanDialog();
    // The light, its tooltip and the dialog from the link's health and statistics.
    void ShowLinkHealth();
    // Greys the value cells and labels until the next good status reply writes them again.
    void ShowValuesStale();

    std::int32_t m_slaveAddress = 1;
    std::unique_ptr<rtu::SerialComm> XMODEM1;
    std::unique_ptr<rtu::SerialLink> m_link;
    std::unique_ptr<TrafficLog> m_log;
    rtu::ReadAllRecorder m_readings; // before the controls: the trend page draws from it
    rtu::LocaleTimeStamp* m_timeStamp = nullptr;
    std::array<QLabel*, 2> m_statusPanels{};
    HealthLight* m_healthLight = nullptr;
    StatisticsDialog* m_statisticsDialog = nullptr;
    ScanDialog* m_scanDialog = nullptr;
    bool m_portOpenBeforeScan = false;
};
