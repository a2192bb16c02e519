#include "station/window/socketpane.h"

#include "check/reporttexts.h"
#include "station/stationwords.h"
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
#include <QTableWidget>
#include <QVBoxLayout>

namespace rtu::station {

namespace {

enum Column { StepColumn, ExpectedColumn, MeasuredColumn, ResponseColumn, ResultColumn, Columns };

QString T(const char* text) {
    return QString::fromUtf8(text);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

QTableWidget* NewStepTable(QWidget* parent) {
    auto* table = new QTableWidget(0, Columns, parent);
    table->setHorizontalHeaderLabels({T(texts::kStep), T(texts::kExpectedColumn),
                                      T(texts::kMeasuredColumn), T(texts::kResponseColumn),
                                      T(texts::kResultColumn)});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->setVisible(false);
    // The measured column takes what is left: a line fault's long message is cut there (whole
    // in its tool tip), never the step's name.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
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
    // A stop judges nothing: the row says so in the banner's colour, not as a failure.
    const bool stopped = step.failure == check::FailureKind::Stopped;
    const QString cells[] = {
        Q(StepNameText(step.name)), Q(step.expected), Q(step.measured), response,
        stopped ? T(texts::kStopped) : QString::fromLatin1(check::StepVerdictText(step.verdict))};
    for (int column = 0; column < Columns; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]); // a long message is cut in its cell
        table->setItem(row, column, item);
    }
    if (step.verdict != check::StepVerdict::Reported) {
        QTableWidgetItem* result = table->item(row, ResultColumn);
        result->setForeground(Qt::white);
        result->setBackground(stopped                                    ? look::kStoppedColour
                              : step.verdict == check::StepVerdict::Pass ? look::kPassColour
                                                                         : look::kFailColour);
    }
    table->scrollToBottom();
}

void BuildCompactPane(SocketPane& pane, QWidget* parent) {
    pane.frame = new QGroupBox(
        T(texts::kSocketTitle).arg(Q(pane.setup.name), Q(pane.setup.line.port.value_or(""))),
        parent);
    auto* layout = new QVBoxLayout(pane.frame);

    auto* serialRow = new QHBoxLayout;
    pane.serial = new QLineEdit(pane.frame);
    pane.serial->setFont(designfonts::YaHei(look::kPaneSerialPixels));
    pane.serial->setPlaceholderText(T(texts::kSerial));
    pane.start = new QPushButton(T(texts::kStart), pane.frame);
    pane.stop = new QPushButton(T(texts::kStop), pane.frame);
    for (QPushButton* button : {pane.start, pane.stop}) {
        button->setAutoDefault(false);
        // Mouse only: a scan must reach the serial field that has the focus, never a button.
        button->setFocusPolicy(Qt::NoFocus);
    }
    pane.stop->setEnabled(false);
    serialRow->addWidget(pane.serial, 1);
    serialRow->addWidget(pane.start);
    serialRow->addWidget(pane.stop);
    layout->addLayout(serialRow);

    pane.banner = new QLabel(pane.frame);
    QFont bannerFont = designfonts::YaHei(look::kPaneBannerPixels);
    bannerFont.setBold(true);
    pane.banner->setFont(bannerFont);
    pane.banner->setAlignment(Qt::AlignCenter);
    pane.banner->setMinimumHeight(look::kPaneBannerHeight);
    pane.banner->setAutoFillBackground(true);
    pane.bannerSerial = new QLabel(pane.frame);
    pane.bannerSerial->setAlignment(Qt::AlignCenter);
    auto* bannerBox = new QVBoxLayout;
    bannerBox->setSpacing(0);
    bannerBox->addWidget(pane.banner);
    bannerBox->addWidget(pane.bannerSerial);
    layout->addLayout(bannerBox);

    auto* detailRow = new QHBoxLayout;
    pane.detail = new QLabel(pane.frame);
    pane.detail->setWordWrap(true);
    pane.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailRow->addWidget(pane.detail, 1);
    pane.runRetries = new QLabel(pane.frame);
    pane.runRetries->setAlignment(Qt::AlignRight | Qt::AlignTop);
    detailRow->addWidget(pane.runRetries);
    layout->addLayout(detailRow);

    // Compact: the step and its result; the full view has every column.
    pane.steps = NewStepTable(pane.frame);
    for (const int column : {ExpectedColumn, MeasuredColumn, ResponseColumn}) {
        pane.steps->setColumnHidden(column, true);
    }
    pane.steps->horizontalHeader()->setSectionResizeMode(StepColumn, QHeaderView::Stretch);
    pane.steps->setMinimumHeight(look::kPaneStepsHeight);
    layout->addWidget(pane.steps, 1);

    auto* lastRow = new QHBoxLayout;
    pane.lastVerdict = new QLabel(pane.frame);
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
