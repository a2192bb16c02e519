#include "station/stationledger.h"

#include "check/recordlayout.h"
#include "stats/selection.h"

#include <exception>

namespace rtu::station {

Disposition DispositionOf(check::CheckVerdict verdict) {
    using check::CheckVerdict;
    const bool judged = verdict == CheckVerdict::Pass || verdict == CheckVerdict::Fail;
    // A refused serial is recorded and goes to repair: it is not tested again here.
    return {verdict != CheckVerdict::LineError, judged, judged || verdict == CheckVerdict::Refused};
}

StationLedger::Restored StationLedger::Restore(DayTally::Day today) {
    Restored restored;
    m_books.Roll(today);
    if (m_keeper.ResultsPath().empty()) {
        return restored;
    }
    const check::ResultsFileState state = check::ReadResultsFile(m_keeper.ResultsPath());
    restored.problem = state.problem;
    restored.torn = state.contents.torn;
    restored.records = state.contents.records.size();
    for (const check::ResultRecord& record : state.contents.records) {
        m_books.Add(record, today);
    }
    restored.today = m_books.Recent().size();
    // Enough that the statistics' window of judged modules is full behind a few line faults.
    constexpr std::size_t kLastKept = 4 * stats::kDefaultLastModules;
    const auto& records = state.contents.records;
    const std::size_t from = records.size() > kLastKept ? records.size() - kLastKept : 0;
    restored.last.assign(records.begin() + static_cast<std::ptrdiff_t>(from), records.end());
    return restored;
}

std::optional<check::Refusal> StationLedger::RetestRefusal(const std::string& serial,
                                                           const check::CheckPlan& plan) const {
    return check::RetestRefusal(m_books.History(), check::RecordText(serial), plan.station);
}

Settlement StationLedger::Settle(const check::CheckOutcome& outcome, check::ReportContext context,
                                 const check::CheckPlan& plan, DayTally::Day today) {
    context.planSha256 = plan.sha256;
    context.station = m_station;
    context.software = m_software;
    context.attempt = m_books.History().NextAttempt(check::RecordText(context.serial));
    Settlement settled;
    settled.disposition = DispositionOf(outcome.verdict);
    settled.record = check::RecordOf(outcome, context);
    if (!settled.disposition.keep) {
        return settled;
    }
    try {
        const ResultKeeper::Kept kept = m_keeper.Keep(outcome, context, plan);
        settled.junitFile = kept.junitFile;
        settled.tornBytesMoved = kept.tornBytesMoved;
        settled.upgraded = kept.upgraded;
    } catch (const std::exception& error) {
        // Not in the file, so not in the books: a restart would not find it either.
        settled.recordsError = error.what();
        return settled;
    }
    settled.kept = true;
    m_books.Add(settled.record, today);
    return settled;
}

} // namespace rtu::station
