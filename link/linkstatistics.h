#pragma once

#include "link/exchangerecord.h"

#include <chrono>
#include <optional>

namespace rtu {

// How well the module has answered since the port was opened (or the operator zeroed the
// counts). Only requests that expect an answer count; `sent` less the five outcomes is what is
// still waiting.
struct LinkStatistics {
    long sent = 0;
    long answered = 0;
    long crcFailures = 0;
    long exceptions = 0;
    long otherAnswers = 0;
    long noAnswers = 0;
    std::optional<std::chrono::system_clock::time_point> lastGoodAnswer;

    void Count(const ExchangeRecord& record);
};

// What the health light shows: nothing until a request has gone out since the port was opened,
// then how the latest exchange ended (nothing yet while the first one waits); that the port's
// device has gone away, once it has, whatever came before.
struct LinkHealth {
    bool requestSent = false;
    std::optional<ExchangeRecord> latest;
    bool deviceLost = false;

    void Note(const ExchangeRecord& record) { latest = record; }
};

} // namespace rtu
