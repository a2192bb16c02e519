#pragma once

#include "check/plan.h"
#include "check/retest.h"
#include "check/runner.h"
#include "station/stationledger.h"
#include "station/stationoptions.h"
#include "station/worker/stationrun.h"

#include <QMainWindow>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace rtu::station {

// The operator's window: scan a serial number, the check runs by itself, a big PASS or FAIL
// says which bin the module goes in, and the result is kept.
class StationWindow : public QMainWindow {
    Q_OBJECT

public:
    // Refused: a start refused with its reason; Repair: a serial the retest policy sends to
    // repair, recorded as refused.
    enum class State { Ready, Running, Pass, Fail, Stopped, LineFault, Refused, Repair };

    explicit StationWindow(StationOptions options, QWidget* parent = nullptr);

    // Loads a plan and shows its name and line; on an error shows it and keeps no plan.
    bool LoadPlan(const QString& path);

    // A session's end or a service stop (SIGINT, SIGTERM, SIGHUP; `count` of them so far): the
    // window closes as when the operator closes it, a check first stopping with the relays put
    // back; a later one stops the waiting for the relays too.
    void EndRequested(int count);

    State CurrentState() const { return m_state; }
    bool Running() const { return m_run.Running(); }
    const DayTally& Tally() const { return m_ledger.Tally(); }

    // The controls, for the tests and the screenshots.
    QLineEdit* SerialEdit() const { return m_serial; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QLabel* Banner() const { return m_banner; }
    QLabel* Detail() const { return m_detail; }
    QTableWidget* StepTable() const { return m_steps; }
    QListWidget* RecentList() const { return m_recent; }
    QLabel* TestedCount() const { return m_tested; }
    QLabel* PassedCount() const { return m_passed; }
    QLabel* FailedCount() const { return m_failed; }
    QLabel* FirstPassYieldLabel() const { return m_firstPassYield; }
    QLabel* YieldLabel() const { return m_yield; }
    QLabel* RetriesLabel() const { return m_runRetries; }
    QLabel* LineWarning() const { return m_lineWarning; }
    QLineEdit* PortEdit() const { return m_port; }
    QLineEdit* OperatorEdit() const { return m_operator; }

signals:
    // A check's result is on the screen and kept (or a start was refused with its reason).
    void outcomeShown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void StartClicked();
    void StopClicked();
    void ChoosePlanClicked();
    void CheckFinished(const check::CheckOutcome& outcome);
    void AddStepRow(const check::StepResult& step);
    check::ReportContext TestedContext() const;
    void ShowKept(const Settlement& settled);
    void ShowRunRetries(const check::CheckOutcome& outcome);
    void ShowLineQuality();
    void ShowRestored(const StationLedger::Restored& restored);
    void SendToRepair(const QString& serial, const check::Refusal& refusal);
    void AddRecent(const check::ResultRecord& record);
    void ShowBanner(State state, const QString& text, const QString& detail);
    void Refuse(const QString& banner, const QString& reason);
    void ReadyForNext(const QString& serial);
    void ShowTally();
    void FillLineFields();
    std::optional<check::LineChoice> LineFromFields();

    StationOptions m_options;
    StationLedger m_ledger;
    std::optional<check::CheckPlan> m_plan;
    QString m_planError; // why the last plan chosen could not be used
    StationRun m_run;
    State m_state = State::Ready;
    QString m_testedSerial; // of the check running or just finished
    QString m_testedOperator;
    std::optional<check::LineChoice> m_testedLine;
    bool m_closeWhenDone = false;

    QLineEdit* m_operator = nullptr;
    QLabel* m_runRetries = nullptr;
    QLabel* m_lineWarning = nullptr;
    QLabel* m_firstPassYield = nullptr;
    QLabel* m_planName = nullptr;
    QPushButton* m_choosePlan = nullptr;
    QLineEdit* m_port = nullptr;
    QComboBox* m_baud = nullptr;
    QLineEdit* m_format = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_serial = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_banner = nullptr;
    QLabel* m_detail = nullptr;
    QTableWidget* m_steps = nullptr;
    QLabel* m_tested = nullptr;
    QLabel* m_passed = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_yield = nullptr;
    QListWidget* m_recent = nullptr;
    QTimer* m_dayTimer = nullptr;
};

} // namespace rtu::station
