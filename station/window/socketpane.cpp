#include "station/window/socketpane.h"

#include "check/reporttexts.h"
#include "station/stationwords.h"
#include "station/window/askpanel.h"
#include "station/window/qtext.h"
#include "station/window/stationlook.h"
#include "station/window/stationtexts.h"
#include "ui/look/designfonts.h"

#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rtu::station {

namespace {

// The last entry is the number of columns, so a new column goes before it. The header labels and
// the cells of AppendStepRow are listed in this same order and must change with it.
enum Column { StepColumn, ExpectedColumn, MeasuredColumn, ResponseColumn, ResultColumn, Columns };

// A word-wrapped label of a fixed height. It claims no height for a width: a wrapped label does
// once it holds text, and the grid would then give its row more height than the row of panes
// that hold none, moving the panes below.
class FixedHeightLabel : public QLabel {
public:
    using QLabel::QLabel;
    bool hasHeightForWidth() const override { return false; }
};

} // namespace

QTableWidget* NewStepTable(QWidget* parent) {
    auto* table = new QTableWidget(0, Columns, parent);
    table->setHorizontalHeaderLabels({T(texts::kStep), T(texts::kExpectedColumn),
                                      T(texts::kMeasuredColumn), T(texts::kResponseColumn),
                                      T(texts::kResultColumn)});
    // The table is for reading only: it cannot be edited or selected, and it takes no keyboard
    // focus away from the serial field.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->setVisible(false);
    // The measured column takes what is left: a line fault's long message is cut there (whole
    // in its tool tip), never the step's name.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets the mode of every column and would undo this one.
    table->horizontalHeader()->setSectionResizeMode(MeasuredColumn, QHeaderView::Stretch);
    table->setWordWrap(false);
    return table;
}

void AppendStepRow(QTableWidget* table, const check::StepResult& step) {
    const int row = table->rowCount();
    table->insertRow(row);
    const QString response =
        step.responseTime ? Q(check::MillisecondsText(*step.responseTime)) + QStringLiteral(" ms")
                          : QString();
    // A stop and a line fault judge nothing: the row says so in the banner's colour, never as
    // a failure of the module.
    const bool stopped = step.failure == check::FailureKind::Stopped;
    const bool lineFault = step.failure == check::FailureKind::Line;
    const QString result = stopped     ? T(texts::kStopped)
                           : lineFault ? T(texts::kLineFault)
                                       : QString::fromLatin1(check::StepVerdictText(step.verdict));
    const QString cells[] = {Q(StepNameText(step.name)),
                             Q(AskAnswerWords(step, StepValueText(step.expected))),
                             Q(AskAnswerWords(step, StepValueText(step.measured))), response,
                             result};
    for (int column = 0; column < Columns; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]); // a long message is cut in its cell
        table->setItem(row, column, item);
    }
    if (step.verdict != check::StepVerdict::Reported) {
        QTableWidgetItem* cell = table->item(row, ResultColumn);
        cell->setForeground(Qt::white);
        cell->setBackground(stopped                                    ? look::kStoppedColour
                            : lineFault                                ? look::kLineColour
                            : step.verdict == check::StepVerdict::Pass ? look::kPassColour
                                                                       : look::kFailColour);
    }
    table->scrollToBottom();
}

QColor StateColour(SocketState state) {
    switch (state) {
    case SocketState::Pass:
        return look::kPassColour;
    case SocketState::Fail:
        return look::kFailColour;
    case SocketState::LineFault:
    case SocketState::Refused:
        return look::kLineColour;
    case SocketState::Stopped:
        return look::kStoppedColour;
    case SocketState::Repair:
        return look::kRepairColour;
    case SocketState::Running:
        return look::kRunningColour;
    case SocketState::Ready:
        break;
    }
    return look::kReadyColour;
}

SocketState StateOf(check::CheckVerdict verdict) {
    switch (verdict) {
    case check::CheckVerdict::Pass:
        return SocketState::Pass;
    case check::CheckVerdict::Fail:
        return SocketState::Fail;
    case check::CheckVerdict::Stopped:
        return SocketState::Stopped;
    case check::CheckVerdict::LineError:
        return SocketState::LineFault;
    case check::CheckVerdict::Refused:
        break;
    }
    return SocketState::Repair;
}

PaneParts BuildPaneParts(SocketPane& pane, QWidget* parent, PaneSize size) {
    const bool large = size == PaneSize::Large;
    PaneParts parts;
    parts.serialRow = new QHBoxLayout;
    pane.serial = new QLineEdit(parent);
    pane.serial->setFont(designfonts::YaHei(large ? look::kSerialPixels : look::kPaneSerialPixels));
    if (large) {
        parts.serialLabel = new QLabel(T(texts::kSerial), parent);
        parts.serialLabel->setFont(designfonts::YaHei(look::kSerialPixels));
    } else {
        pane.serial->setPlaceholderText(T(texts::kSerial));
    }
    pane.start = new QPushButton(T(texts::kStart), parent);
    pane.stop = new QPushButton(T(texts::kStop), parent);
    for (QPushButton* button : {pane.start, pane.stop}) {
        if (large) {
            button->setFont(designfonts::YaHei(look::kCountPixels));
            button->setMinimumHeight(pane.serial->sizeHint().height());
        }
        button->setAutoDefault(false);
    }
    pane.stop->setEnabled(false);
    // Mouse only: a scan during a check must not reach it through the keyboard focus; in the
    // grid neither button takes a scan from the serial field that has the focus.
    pane.stop->setFocusPolicy(Qt::NoFocus);
    if (!large) {
        pane.start->setFocusPolicy(Qt::NoFocus);
    }
    if (parts.serialLabel) {
        parts.serialRow->addWidget(parts.serialLabel);
    }
    parts.serialRow->addWidget(pane.serial, large ? 2 : 1);
    parts.serialRow->addWidget(pane.start);
    parts.serialRow->addWidget(pane.stop);

    QFont bannerFont = designfonts::YaHei(large ? look::kBannerPixels : look::kPaneBannerPixels);
    bannerFont.setBold(true);
    pane.banner = new FittedLabel(parent, bannerFont);
    pane.banner->setAlignment(Qt::AlignCenter);
    pane.banner->setMinimumHeight(large ? look::kBannerHeight : look::kPaneBannerHeight);
    pane.banner->setAutoFillBackground(true);
    // Which module the verdict above is of, in the banner's colours: a verdict left on the
    // screen is never taken for the next module's.
    pane.bannerSerial = new ElidedLabel(parent);
    // Every label a style sheet colours has a font of its own: one inherited from the window
    // falls back to the application's (2 px lower) when its style sheet changes, and the panes
    // below would move.
    pane.bannerSerial->setFont(designfonts::YaHei(large ? look::kSerialPixels : look::kTextPixels));
    pane.bannerSerial->setAlignment(Qt::AlignCenter);
    parts.bannerBox = new QVBoxLayout;
    parts.bannerBox->setSpacing(0);
    parts.bannerBox->addWidget(pane.banner);
    parts.bannerBox->addWidget(pane.bannerSerial);

    parts.detailRow = new QHBoxLayout;
    pane.detail = new FixedHeightLabel(parent);
    pane.detail->setWordWrap(true);
    pane.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its width is the pane's, never a long serial's (the whole text is in its tool tip).
    pane.detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A fixed place in either size: a line fault's message and hint, or the relays in doubt,
    // move neither the steps nor the panes below (the whole text is in the tool tip).
    pane.detail->setFont(designfonts::YaHei(large ? look::kCountPixels - 4 : look::kTextPixels));
    pane.detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pane.detail->setFixedHeight(look::kPaneDetailLines * pane.detail->fontMetrics().lineSpacing() +
                                pane.detail->contentsMargins().top() +
                                pane.detail->contentsMargins().bottom());
    parts.detailRow->addWidget(pane.detail, 1);
    // The run's retries beside the verdict: how hard the line worked for it.
    pane.runRetries = new QLabel(parent);
    pane.runRetries->setAlignment(Qt::AlignRight | Qt::AlignTop);
    parts.detailRow->addWidget(pane.runRetries);
    if (large) {
        pane.runRetries->setFont(designfonts::YaHei(look::kCountPixels - 4));
    }

    pane.steps = NewStepTable(parent);
    if (!large) {
        // Compact: the step and its result; the full view has every column.
        for (const int column : {ExpectedColumn, MeasuredColumn, ResponseColumn}) {
            pane.steps->setColumnHidden(column, true);
        }
        pane.steps->horizontalHeader()->setSectionResizeMode(StepColumn, QHeaderView::Stretch);
        pane.steps->setMinimumHeight(look::kPaneStepsHeight);
    }
    pane.stepsArea = new QStackedWidget(parent);
    pane.stepsArea->addWidget(pane.steps);
    pane.ask = new AskPanel(large ? AskPanel::Size::Large : AskPanel::Size::Compact, parent);
    pane.stepsArea->addWidget(pane.ask);
    return parts;
}

void BuildCompactPane(SocketPane& pane, QWidget* parent) {
    pane.frame = new QGroupBox(
        T(texts::kSocketTitle).arg(Q(pane.setup.name), Q(pane.setup.line.port.value_or(""))),
        parent);
    // Rows from the top: the serial, the banner and its serial, the detail, the steps, the last
    // verdict. Each keeps its height whatever it shows but the steps table, which takes what is
    // left: a row added for something that comes and goes has a fixed height of its own too, so
    // that neither its pane nor the panes below move.
    auto* layout = new QVBoxLayout(pane.frame);
    const PaneParts parts = BuildPaneParts(pane, pane.frame, PaneSize::Compact);
    layout->addLayout(parts.serialRow);
    layout->addLayout(parts.bannerBox);
    layout->addLayout(parts.detailRow);
    layout->addWidget(pane.stepsArea, 1);

    auto* lastRow = new QHBoxLayout;
    pane.lastVerdict = new ElidedLabel(pane.frame);
    pane.lastVerdict->setFont(designfonts::YaHei(look::kTextPixels)); // coloured by style sheet
    pane.fullView = new QPushButton(T(texts::kFullView), pane.frame);
    pane.fullView->setAutoDefault(false);
    pane.fullView->setFocusPolicy(Qt::NoFocus);
    lastRow->addWidget(pane.lastVerdict, 1);
    lastRow->addWidget(pane.fullView);
    layout->addLayout(lastRow);
}

void OpenFullView(SocketPane& pane, QWidget* parent) {
    if (pane.fullSteps) {
        pane.fullSteps->window()->raise();
        pane.fullSteps->window()->activateWindow();
        return;
    }
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The scanner's keystrokes stay with the serial field that has the focus.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setWindowTitle(T(texts::kFullViewTitle).arg(Q(pane.setup.name)));
    // Should it be clicked, the station still takes the scanner's keys it is sent.
    dialog->installEventFilter(parent);
    auto* layout = new QVBoxLayout(dialog);
    auto* table = NewStepTable(dialog);
    for (int row = 0; row < pane.steps->rowCount(); ++row) {
        table->insertRow(row);
        for (int column = 0; column < Columns; ++column) {
            if (const QTableWidgetItem* item = pane.steps->item(row, column)) {
                table->setItem(row, column, item->clone());
            }
        }
    }
    layout->addWidget(table);
    pane.fullSteps = table;
    dialog->resize(720, 480);
    dialog->show();
}

} // namespace rtu::station
