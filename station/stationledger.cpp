#include "station/stationledger.h"

#include "check/recordlayout.h"
#include "station/stationwords.h"
#include "stats/selection.h"

#include <deque>
#include <exception>
#include <iterator>

namespace rtu::station {

Disposition DispositionOf(check::CheckVerdict verdict) {
    using check::CheckVerdict;
    // Stopped, for example, gives keep but neither count nor nextModule: the record is written and
    // the same module is tested again.
    const bool judged = verdict == CheckVerdict::Pass || verdict == CheckVerdict::Fail;
    // A refused serial is recorded and goes to repair: it is not tested again here.
    return {verdict != CheckVerdict::LineError, judged, judged || verdict == CheckVerdict::Refused};
}

StationLedger::Restored StationLedger::Restore(DayTally::Day today) {
    Restored restored;
    Roll(today);
    if (m_keeper.ResultsPath().empty()) {
        return restored;
    }
    // Read a piece at a time into books of their own, which stand only when the whole file was
    // read: a file of years is never held whole, and a damaged one leaves the books empty.
    StationBooks books = m_books;
    // Enough that the statistics' window of judged modules is full behind a few line faults.
    constexpr std::size_t kLastKept = 4 * stats::kDefaultLastModules;
    std::deque<check::ResultRecord> last;
    const check::ResultsFileState state = m_keeper.Look([&](check::ResultRecord&& record) {
        ++restored.records;
        books.Add(record, today);
        // All of today's, not only the recent list's last ones.
        restored.today += books.IsOfDay(record, today) ? 1 : 0;
        last.push_back(std::move(record));
        if (last.size() > kLastKept) {
            last.pop_front();
        }
    });
    restored.problem = state.problem;
    restored.said = ResultsProblemText(state, m_keeper.ResultsPath());
    if (!state.problem.empty()) {
        restored.records = 0;
        restored.today = 0;
        return restored;
    }
    restored.torn = state.contents.torn;
    m_books = std::move(books);
    restored.last.assign(std::make_move_iterator(last.begin()),
                         std::make_move_iterator(last.end()));
    return restored;
}

std::string StationLedger::Problem(const check::CheckPlan& plan) {
    if (!m_keeper.ResultsPath().empty()) {
        const check::ResultsFileState added = m_keeper.Look();
        if (!added.problem.empty()) {
            return ResultsProblemText(added, m_keeper.ResultsPath());
        }
        for (const check::ResultRecord& record : added.contents.records) {
            AddOthers(record, m_today);
        }
    }
    return m_keeper.Problem(plan);
}

void StationLedger::AddOthers(const check::ResultRecord& record, DayTally::Day today) {
    m_books.Add(record, today);
    if (m_books.IsOfDay(record, today)) {
        m_othersOfToday.push_back(record);
    }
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
    Settlement settled;
    settled.disposition = DispositionOf(outcome.verdict);
    auto attempted = [&](const check::ResultsContents& added) {
        // What other programs appended first: the attempt counts their tests too.
        for (const check::ResultRecord& record : added.records) {
            AddOthers(record, today);
        }
        settled.othersRead = added.records.size();
        context.attempt = m_books.History().NextAttempt(check::RecordText(context.serial));
        settled.record = check::RecordOf(outcome, context);
        return context;
    };
    // As it would be kept, should the file not be reached.
    context.attempt = m_books.History().NextAttempt(check::RecordText(context.serial));
    settled.record = check::RecordOf(outcome, context);
    if (!settled.disposition.keep) {
        return settled;
    }
    try {
        const ResultKeeper::Kept kept = m_keeper.Keep(outcome, attempted, plan);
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
