#pragma once

#include "protocol/statusvalues.h"

#include <chrono>
#include <optional>

namespace rtu {

// A request that expects an answer: a read-all asks for a status reply, a relay command for the
// 8-byte echo of its write. Mode frames and data-centre text expect nothing.
enum class ExchangeKind { ReadAll, RelayCommand };

enum class ExchangeOutcome {
    Answered,    // the expected answer, good CRC
    CrcFailure,  // something came back, its CRC does not match
    Exception,   // function code with the high bit set, good CRC
    OtherAnswer, // good CRC, but not what was asked
    NoAnswer,    // nothing by the deadline
};

// How one exchange ended; what the link hands to its host for the health light, the statistics,
// the trend and the CSV record.
struct ExchangeRecord {
    ExchangeKind kind = ExchangeKind::ReadAll;
    ExchangeOutcome outcome = ExchangeOutcome::NoAnswer;
    int exceptionCode = 0;               // for Exception
    std::optional<StatusValues> values;  // for an answered read-all
    std::chrono::system_clock::time_point endedAt{};
};

} // namespace rtu
