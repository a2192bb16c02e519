#pragma once

#include "scan/busscanner.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace rtu {
class SerialComm;
}

// "扫描总线": looks for a module whose rate, format or address is unknown. The scan itself is
// the Qt-free rtu::scan::BusScanner, run on a thread of its own so that the window never
// blocks; this dialog only chooses what to try and shows what the scan reports. While a scan
// runs it has the window's port to itself: ScanStarting asks the window to pause its reading
// and let go of the port, ScanEnded to take them back as they were.
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    ScanDialog(rtu::SerialComm& port, QWidget* parent = nullptr);
    ~ScanDialog() override; // stops a scan and waits for its thread

    // The port to scan and the window's present setting (tried first), before Start.
    void SetLine(const QString& portName, const rtu::scan::Candidate& present);
    bool Running() const { return m_thread.joinable(); }

    void Start();
    void Stop();

    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* UseButton() const { return m_use; }
    QTableWidget* Findings() const { return m_table; }
    QProgressBar* Progress() const { return m_progress; }
    QLabel* Status() const { return m_status; }
    QListWidget* Rates() const { return m_rates; }
    QListWidget* Formats() const { return m_formats; }
    QSpinBox* FirstAddress() const { return m_first; }
    QSpinBox* LastAddress() const { return m_last; }
    QSpinBox* Allowance() const { return m_allowance; }
    QCheckBox* AllModules() const { return m_all; }
    QCheckBox* ShowTraffic() const { return m_traffic; }

signals:
    void ScanStarting();
    void ScanEnded();
    // "使用": the chosen finding's setting for the window's fields.
    void UseClicked(int baud, const QString& format, int address);
    // A request or answer of the scan, for the traffic log, while "显示扫描报文" is ticked.
    void TrafficLine(const QString& line);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    class Observer;
    rtu::scan::ScanOptions ChosenOptions() const;
    void ShowTrying(std::size_t index, std::size_t total, const rtu::scan::Candidate& c,
                    rtu::scan::Micros timeLeft);
    void AddFinding(const rtu::scan::Finding& finding);
    void Finished(const rtu::scan::ScanResult& result);
    void ShowEnd(const rtu::scan::ScanResult& result);
    void UseSelected();
    void ShowRunning(bool running);
    // What the scan's thread hands over, run on the dialog's thread by the drain timer.
    void Hand(std::function<void(ScanDialog&)> step);
    void DrainHanded();
    static constexpr auto kDrainInterval = std::chrono::milliseconds(40);

    rtu::SerialComm& m_port;
    QString m_portName;
    rtu::scan::Candidate m_present;
    std::vector<rtu::scan::Finding> m_found;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_showTraffic{false};
    std::thread m_thread;
    std::mutex m_handedLock;
    std::vector<std::function<void(ScanDialog&)>> m_handed;
    QTimer* m_drain = nullptr;

    QListWidget* m_rates = nullptr;
    QListWidget* m_formats = nullptr;
    QSpinBox* m_first = nullptr;
    QSpinBox* m_last = nullptr;
    QSpinBox* m_allowance = nullptr;
    QCheckBox* m_all = nullptr;
    QCheckBox* m_traffic = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_use = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_table = nullptr;
};
