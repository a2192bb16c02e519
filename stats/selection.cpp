/*
 * Picks the records that the figures are taken over. SelectRecords walks the records from the end,
 * lets Judged and the filters in Kept decide on each, and turns the matches back into file order.
 * The result holds pointers into the caller's vector, which must outlive it and must not grow
 * meanwhile.
 */
#include "stats/selection.h"

#include <algorithm>

namespace rtu::stats {

namespace {

bool Judged(const check::ResultRecord& record) {
    return record.verdict == check::CheckVerdict::Pass ||
           record.verdict == check::CheckVerdict::Fail;
}

bool Kept(const check::ResultRecord& record, const Selection& selection) {
    return Judged(record) && (!selection.since || record.time >= *selection.since) &&
           (!selection.station || record.station == *selection.station) &&
           (!selection.socket || record.socket == *selection.socket) &&
           (!selection.planSha256 || record.planSha256 == *selection.planSha256);
}

} // namespace

Selected SelectRecords(const std::vector<check::ResultRecord>& records,
                       const Selection& selection) {
    Selected selected;
    // From the end: the last N are found without looking at a year of records.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!Kept(*it, selection)) {
            continue;
        }
        // Checked only when a further match turns up: with lastModules 50 and exactly 50 matches
        // the loop runs out and wholePopulation stays true; a 51st match clears it.
        if (selection.lastModules != 0 && selected.records.size() == selection.lastModules) {
            selected.wholePopulation = false;
            break;
        }
        selected.records.push_back(&*it);
    }
    std::reverse(selected.records.begin(), selected.records.end());
    return selected;
}

} // namespace rtu::stats
