#pragma once

#include "check/runner.h"
#include "station/stationsockets.h"
#include "station/visit.h"
#include "station/window/elidedlabel.h"
#include "station/window/fittedlabel.h"
#include "station/worker/stationrun.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <optional>

class QGroupBox;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace rtu::station {

class AskPanel;

// Refused: a start refused with its reason; Repair: a serial the retest policy sends to repair,
// recorded as refused.
enum class SocketState { Ready, Running, Pass, Fail, Stopped, LineFault, Refused, Repair };

// One test socket as the window drives it: its worker, the module it tests, its controls. At a
// station of one socket the controls sit where the station has always had them; at a station of
// several each socket has a compact pane of its own (BuildCompactPane).
struct SocketPane {
    explicit SocketPane(SocketSetup socketSetup) : setup(std::move(socketSetup)) {}

    SocketSetup setup;
    StationRun run;
    SocketState state = SocketState::Ready;
    Visit visit; // of the module in the socket, or the last one

    QLineEdit* serial = nullptr;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
    FittedLabel* banner = nullptr;
    ElidedLabel* bannerSerial = nullptr; // which module the banner's verdict is of
    QLabel* detail = nullptr;
    QLabel* runRetries = nullptr;
    QTableWidget* steps = nullptr;
    // Where the steps are, and in their place the operator's step while one is asked.
    QStackedWidget* stepsArea = nullptr;
    AskPanel* ask = nullptr;
    // The grid's pane only.
    QGroupBox* frame = nullptr;
    ElidedLabel* lastVerdict = nullptr;
    QPushButton* fullView = nullptr;
    QPointer<QTableWidget> fullSteps; // the open full view's table; null when it is closed
};

// The steps table: step, expected, measured, response time, result.
QTableWidget* NewStepTable(QWidget* parent);
// A finished step as the table's last row.
void AppendStepRow(QTableWidget* table, const check::StepResult& step);
// Which column a step's name is in, to scroll to a failing step.
inline constexpr int kStepNameColumn = 0;

// What a socket shows in a state; a verdict kept shows as the state it left.
QColor StateColour(SocketState state);
SocketState StateOf(check::CheckVerdict verdict);

// One pane for a socket, in the one-socket station's large sizes or the grid's compact ones.
enum class PaneSize { Large, Compact };
// Its rows, for the layout of either station to place (the steps table, or the ask in its place,
// is `pane.stepsArea`).
struct PaneParts {
    QHBoxLayout* serialRow = nullptr; // the serial field (after its label when large), start, stop
    QLabel* serialLabel = nullptr;    // large only
    QVBoxLayout* bannerBox = nullptr; // the banner and the serial it is of
    QHBoxLayout* detailRow = nullptr; // the detail and the run's retries
};
PaneParts BuildPaneParts(SocketPane& pane, QWidget* parent, PaneSize size);

// A socket's compact pane: name and port, serial field with start and stop, banner, a steps
// table of name and result that a full view opens whole, and the socket's last verdict.
void BuildCompactPane(SocketPane& pane, QWidget* parent);

// The pane's steps with every column, in a window of their own that follows the check.
void OpenFullView(SocketPane& pane, QWidget* parent);

} // namespace rtu::station
