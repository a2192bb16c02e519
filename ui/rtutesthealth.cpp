// The window's side of the exchange bookkeeping: the health light in the first status-bar panel,
// the statistics in its tooltip and dialog, and the grey of values no answer has confirmed.
#include "ui/rtutest.h"

#include "link/linkstatistics.h"
#include "link/qt/localetimestamp.h"
#include "link/seriallink.h"
#include "protocol/channels.h"
#include "ui/healthlight.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/statisticsdialog.h"
#include "ui/trend/trendtab.h"

#include <QBrush>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>

#include <chrono>

namespace {

// Redraws the health light, its tooltip and the statistics dialog from the link's current figures.
// Exchange starts and ends, health changes, a reset and the opening of the dialog all go through
// ShowLinkHealth, which stores no figures itself. An unanswered read-all also greys the shown
// values. Finished exchanges go to the recorder, whose result decides whether the trend page is
// told of new data.
constexpr int kValueColumn = 1;
// Rows 0, 9 and 14 are left out and so are never greyed; the numbers must follow the rows the list
// is built with.
constexpr int kChannelRows[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18};
constexpr int kGauges = rtu::kAnalogInputs;
const QColor kStaleGrey(128, 128, 128);

} // namespace

// Needs the status panels, the link and the time stamp to exist, since it ends by showing the
// first state.
void TfrmRTUTest::CreateHealthLight() {
    QLabel* panel = m_statusPanels[0];
    m_healthLight = new HealthLight(panel);
    auto* fill = new QHBoxLayout(panel);
    fill->setContentsMargins(QMargins());
    fill->addWidget(m_healthLight);
    m_statisticsDialog = new StatisticsDialog(this);
    connect(m_healthLight, &HealthLight::DoubleClicked, this, &TfrmRTUTest::HealthLightDoubleClick);
    connect(m_statisticsDialog, &StatisticsDialog::ResetClicked, this,
            &TfrmRTUTest::StatisticsResetClick);
    ShowLinkHealth();
}

const rtu::LinkStatistics& TfrmRTUTest::LinkStatistics() const {
    return m_link->Statistics();
}

void TfrmRTUTest::ShowLinkHealth() {
    m_healthLight->ShowHealth(m_link->Health());
    const rtu::LinkStatistics& statistics = m_link->Statistics();
    // Stays empty while the statistics hold no good answer.
    QString lastGood;
    if (statistics.lastGoodAnswer) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            statistics.lastGoodAnswer->time_since_epoch());
        lastGood = QString::fromStdString(
            m_timeStamp->TimeStampAt(QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC)));
    }
    const auto rows = StatisticsRows(statistics, lastGood);
    m_healthLight->setToolTip(StatisticsToolTip(rows));
    m_statisticsDialog->ShowRows(rows);
}

void TfrmRTUTest::ShowValuesStale() {
    for (const int row : kChannelRows) {
        // item() is null for a cell that was never filled; such a cell is skipped.
        if (QTableWidgetItem* cell = ListView1->item(row, kValueColumn)) {
            cell->setForeground(kStaleGrey);
        }
    }
    // Gauges are numbered from 1.
    for (int k = 1; k <= kGauges; ++k) {
        TabSheet1->ShowValueStale(k, true);
    }
}

void TfrmRTUTest::ExchangeStarted(rtu::ExchangeKind /*kind*/) {
    ShowLinkHealth();
}

void TfrmRTUTest::ExchangeEnded(const rtu::ExchangeRecord& record) {
    // Other kinds and outcomes leave the colours alone.
    if (record.kind == rtu::ExchangeKind::ReadAll &&
        record.outcome == rtu::ExchangeOutcome::NoAnswer) {
        ShowValuesStale();
    }
    ShowLinkHealth();
    if (m_readings.Record(record)) {
        TabSheet3->DataChanged();
    }
}

void TfrmRTUTest::HealthChanged() {
    ShowLinkHealth();
}

void TfrmRTUTest::HealthLightDoubleClick() {
    ShowLinkHealth();
    m_statisticsDialog->show();
    m_statisticsDialog->raise();
    m_statisticsDialog->activateWindow();
}

void TfrmRTUTest::StatisticsResetClick() {
    m_link->ResetStatistics();
    ShowLinkHealth();
}
