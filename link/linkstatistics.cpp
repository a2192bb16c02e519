/*
 * Adds an ended exchange to the counter of its outcome. Only an answered one also moves
 * lastGoodAnswer, to the time that exchange ended; sent is not changed here.
 */
#include "link/linkstatistics.h"

namespace rtu {

void LinkStatistics::Count(const ExchangeRecord& record) {
    switch (record.outcome) {
    case ExchangeOutcome::Answered:
        ++answered;
        lastGoodAnswer = record.endedAt;
        break;
    case ExchangeOutcome::CrcFailure:
        ++crcFailures;
        break;
    case ExchangeOutcome::Exception:
        ++exceptions;
        break;
    case ExchangeOutcome::OtherAnswer:
        ++otherAnswers;
        break;
    case ExchangeOutcome::NoAnswer:
        ++noAnswers;
        break;
    }
}

} // namespace rtu
