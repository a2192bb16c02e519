#pragma once

#include "check/plan.h"
#include "check/retest.h"
#include "check/runner.h"
#include "station/linestatistics.h"
#include "station/stationledger.h"
#include "station/stationoptions.h"
#include "station/stationsockets.h"
#include "station/visit.h"
#include "station/window/socketpane.h"
#include "station/window/statspage.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;

namespace rtu::station {
class BusyGrid;
}
class QVBoxLayout;

namespace rtu::station {

class DatabaseLabel;
class ElidedLabel;

// The operator's window: scan a serial number, the check runs by itself, a big PASS or FAIL
// says which bin the module goes in, and the result is kept. With several test sockets each has
// its own pane, check and verdict; the plan, the operator, the tally and the records are the
// station's. Sockets are counted from 0.
class StationWindow : public QMainWindow {
    Q_OBJECT

public:
    using State = SocketState;

    explicit StationWindow(StationOptions options, QWidget* parent = nullptr);

    // Loads a plan and shows its name and line; on an error shows it and keeps no plan.
    bool LoadPlan(const QString& path);

    // A session's end or a service stop (SIGINT, SIGTERM, SIGHUP; `count` of them so far): the
    // window closes as when the operator closes it, a check first stopping with the relays put
    // back; a later one stops the waiting for the relays too.
    void EndRequested(int count);

    int SocketCount() const { return static_cast<int>(m_panes.size()); }
    State CurrentState(int socket = 0) const { return Pane(socket).state; }
    // A check is running in any socket.
    bool Running() const;
    bool Running(int socket) const { return Pane(socket).run.Running(); }
    const DayTally& Tally() const { return m_ledger.Tally(); }

    // Stops every socket's check; each ends with its relays put back.
    void StopAll();

    // The controls, for the tests and the screenshots.
    QLineEdit* SerialEdit(int socket = 0) const { return Pane(socket).serial; }
    QPushButton* StartButton(int socket = 0) const { return Pane(socket).start; }
    QPushButton* StopButton(int socket = 0) const { return Pane(socket).stop; }
    QLabel* Banner(int socket = 0) const { return Pane(socket).banner; }
    QLabel* BannerSerial(int socket = 0) const { return Pane(socket).bannerSerial; }
    QLabel* Detail(int socket = 0) const { return Pane(socket).detail; }
    QTableWidget* StepTable(int socket = 0) const { return Pane(socket).steps; }
    // A socket's steps opened whole; null when its full view is not open.
    QTableWidget* FullStepTable(int socket) const { return Pane(socket).fullSteps; }
    // The grid's controls; null at a station of one socket.
    QLabel* LastVerdict(int socket) const { return Pane(socket).lastVerdict; }
    QPushButton* FullViewButton(int socket) const { return Pane(socket).fullView; }
    QWidget* SocketFrame(int socket) const;
    QWidget* SocketGrid() const;
    QPushButton* StopAllButton() const { return m_stopAll; }
    QListWidget* RecentList() const { return m_recent; }
    QLabel* TestedCount() const { return m_tested; }
    QLabel* PassedCount() const { return m_passed; }
    QLabel* FailedCount() const { return m_failed; }
    QLabel* FirstPassYieldLabel() const { return m_firstPassYield; }
    QLabel* YieldLabel() const { return m_yield; }
    QLabel* RetriesLabel(int socket = 0) const { return Pane(socket).runRetries; }
    QLabel* LineWarning() const { return m_lineWarning; }
    // A scan that no socket could take, said over the grid for a while; null with one socket.
    QLabel* ScanNotice() const { return m_scanNotice; }
    // The control chart's rules that fire at the latest module, in amber over the test view.
    QLabel* DriftWarningLabel() const { return m_driftWarning; }
    QTabWidget* Pages() const { return m_pages; }
    StatsPage* Statistics() const { return m_statsPage; }
    QLineEdit* PortEdit() const { return m_port; }
    QLineEdit* OperatorEdit() const { return m_operator; }
    // The status bar's word on the line database; null without --database.
    QLabel* DatabaseStatus() const;

signals:
    // A check's result is on the screen and kept (or a start was refused with its reason).
    void outcomeShown();
    // The same, saying in which socket.
    void outcomeShownIn(int socket);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The keys no control took: a scanner's characters after a click on no field.
    void keyPressEvent(QKeyEvent* event) override;
    // The same from a socket's full view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SocketPane& Pane(int socket) { return *m_panes.at(static_cast<std::size_t>(socket)); }
    const SocketPane& Pane(int socket) const {
        return *m_panes.at(static_cast<std::size_t>(socket));
    }
    bool Grid() const { return m_panes.size() > 1; }

    void BuildControls();
    void BuildOneSocket(QWidget* central, QVBoxLayout* page);
    void BuildGrid(QWidget* central, QVBoxLayout* page);
    QWidget* BuildToday(QWidget* parent);
    void ConnectSocket(int socket);
    void StartClicked(int socket);
    Scan ScanIn(int socket) const;
    VisitGround Ground(int socket);
    void ShowHold(int socket, const StartProblem& hold);
    bool AskAgain(int socket);
    void StartCheck(int socket);
    void StopClicked(int socket);
    void ChoosePlanClicked();
    void CheckFinished(int socket, const check::CheckOutcome& outcome);
    void AddStepRow(int socket, const check::StepResult& step);
    void ShowKept(SocketPane& pane, const Settlement& settled, const check::CheckOutcome& outcome);
    void ShowRunRetries(SocketPane& pane, const check::CheckOutcome& outcome);
    void ShowLineQuality();
    void ShowRestored(const StationLedger::Restored& restored);
    void SendToRepair(int socket);
    void AddRecent(const check::ResultRecord& record);
    // Lists the day's records that other programs appended, read since the last time.
    void AddOthersToRecent();
    void ShowLastVerdict(SocketPane& pane, const check::ResultRecord& record);
    void ShowBanner(SocketPane& pane, State state, const QString& text, const QString& detail,
                    const QString& serial = {});
    void ShowReadiness(int socket);
    void Refuse(int socket, const QString& banner, const QString& reason);
    void ReadyForNext(int socket, const QString& serial);
    void FocusAfterStart(int socket);
    void FocusAfterBadge();
    void FocusWhenQuiet();
    void ScanRefusedWhileBusy();
    // The serial field a scan goes to when it reaches no field: the first socket free for a
    // module; null when every socket is busy.
    QLineEdit* FreeSerialField() const;
    // A scanner's character that reached no field, given to the free socket (or to the busy
    // grid, which says it is refused). False: not a scanner's character.
    bool RouteScanKey(const QKeyEvent& event);
    void ShowTally();
    // A kept record into the statistics; the page and the drift warning recomputed.
    void CountInStatistics(const Settlement& settled);
    void ShowStatistics();
    void ConnectStatistics(); // the 统计 page's choice of socket
    void FillLineFields();
    void StartForwarder();

    StationOptions m_options;
    StationLedger m_ledger;
    LedgerBooks m_books;
    std::optional<check::CheckPlan> m_plan;
    QString m_planError;       // why the last plan chosen could not be used
    std::string m_readProblem; // why the results file could not be read at start
    std::vector<std::unique_ptr<SocketPane>> m_panes;
    SocketBoard m_board;
    bool m_closeWhenDone = false;
    bool m_stoppingAll = false;
    bool m_routingKey = false;    // a scanner's key on its way to a socket (RouteScanKey)
    QPointer<QWidget> m_routedTo; // where the last scanner's key that reached no field went
    QElapsedTimer m_routedAt;     // and when

    QLineEdit* m_operator = nullptr;
    QPushButton* m_stopAll = nullptr; // the grid's only
    BusyGrid* m_socketGrid = nullptr; // the grid's only
    QTimer* m_focusWait = nullptr;    // the grid's only: a socket ready while a scan comes in
    ElidedLabel* m_lineWarning = nullptr;
    ElidedLabel* m_driftWarning = nullptr;
    ElidedLabel* m_scanNotice = nullptr; // the grid's only
    QTimer* m_scanNoticeTimer = nullptr; // the grid's only
    QTabWidget* m_pages = nullptr;
    StatsPage* m_statsPage = nullptr;
    LineStatistics m_statistics;
    QLabel* m_firstPassYield = nullptr;
    QLabel* m_planName = nullptr;
    QPushButton* m_choosePlan = nullptr;
    QLineEdit* m_port = nullptr;
    QComboBox* m_baud = nullptr;
    QLineEdit* m_format = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_tested = nullptr;
    QLabel* m_passed = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_yield = nullptr;
    QListWidget* m_recent = nullptr;
    QTimer* m_dayTimer = nullptr;
    DatabaseLabel* m_database = nullptr; // only with --database
};

} // namespace rtu::station
