/*
 * Feeds each read-all exchange to the trend first, then to any CSV record; an Answered one lacking
 * values counts as a gap.
 */
#include "record/readallrecorder.h"

namespace rtu {

bool ReadAllRecorder::Record(const ExchangeRecord& record) {
    if (record.kind != ExchangeKind::ReadAll) {
        return false;
    }
    if (record.outcome == ExchangeOutcome::Answered && record.values) {
        m_trend.Append(record.endedAt, record.values->analog);
    } else {
        m_trend.AppendGap(record.endedAt);
    }
    if (m_csv) {
        m_csv->Record(record);
    }
    return true;
}

} // namespace rtu
