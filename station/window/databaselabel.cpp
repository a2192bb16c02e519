/*
 * Owns the forwarder and polls its status once a second, turning it into the label's text and tool
 * tip; a newly kept record wakes the forwarder and refreshes the label without waiting for the
 * next poll.
 */
#include "station/window/databaselabel.h"

#include "station/forwarder.h"
#include "station/forwardertext.h"

#include <QTimer>

namespace rtu::station {

namespace {
constexpr int kPollMs = 1000;
}

DatabaseLabel::DatabaseLabel(const std::string& resultsPath, const std::string& conninfo,
                             QWidget* parent)
    : QLabel(parent), m_resultsPath(resultsPath),
      m_forwarder(std::make_unique<Forwarder>(resultsPath, conninfo)) {
    setObjectName(QStringLiteral("databaseStatus"));
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &DatabaseLabel::Show);
    poll->start(kPollMs);
    Show();
}

// Defined here because unique_ptr needs the complete Forwarder to delete it, and the header only
// declares that class.
DatabaseLabel::~DatabaseLabel() = default;

void DatabaseLabel::Wake(const std::string& recordId, const check::CheckOutcome& outcome,
                         const check::CheckPlan& plan) {
    m_forwarder->Wake(recordId, {database::StepRowsOf(outcome, plan), std::nullopt});
    Show(); // at once: the record just kept is not in the database yet
}

void DatabaseLabel::Show() {
    // One status serves both calls, so the text and the tool tip describe the same moment.
    const Forwarder::Status status = m_forwarder->Current();
    setText(QString::fromStdString(ForwarderStatusText(status)));
    setToolTip(QString::fromStdString(ForwarderToolTip(status, m_resultsPath)));
}

} // namespace rtu::station
