#pragma once

#include "link/exchangerecord.h"
#include "record/csvrecord.h"
#include "record/trendmodel.h"

#include <memory>

namespace rtu {

// What is kept of the read-all exchanges: the trend's samples and, when one was opened, the CSV
// record. Every read-all exchange is kept, whatever its outcome: anything but a decoded reply is
// a gap in the curves and a row with its status only.
class ReadAllRecorder {
public:
    // Keeps a read-all exchange; false, keeping nothing, for any other kind.
    bool Record(const ExchangeRecord& record);

    const TrendModel& Trend() const { return m_trend; }
    // Every later read-all exchange is also a row of this record (none: no CSV).
    void SetCsvRecord(std::unique_ptr<CsvRecord> csv) { m_csv = std::move(csv); }

private:
    TrendModel m_trend;
    std::unique_ptr<CsvRecord> m_csv;
};

} // namespace rtu
