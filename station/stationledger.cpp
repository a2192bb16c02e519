#include "station/stationledger.h"

#include <exception>

namespace rtu::station {

Disposition DispositionOf(check::CheckVerdict verdict) {
    const bool judged =
        verdict == check::CheckVerdict::Pass || verdict == check::CheckVerdict::Fail;
    return {verdict != check::CheckVerdict::LineError, judged, judged};
}

Settlement StationLedger::Settle(const check::CheckOutcome& outcome,
                                 const check::ReportContext& context, const check::CheckPlan& plan,
                                 DayTally::Day today) {
    Settlement settled;
    settled.disposition = DispositionOf(outcome.verdict);
    if (settled.disposition.keep) {
        try {
            settled.junitFile = m_keeper.Keep(outcome, context, plan);
        } catch (const std::exception& error) {
            settled.recordsError = error.what();
        }
    }
    if (settled.disposition.count) {
        m_tally.Record(context.serial, outcome.verdict == check::CheckVerdict::Pass, today);
    }
    return settled;
}

} // namespace rtu::station
