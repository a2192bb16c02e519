#pragma once

#include "scan/scancandidates.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace rtu::scan {

using Micros = std::chrono::microseconds;

// The response allowance: how long a module may take to begin its answer once the request has
// ended, beyond the frame silence. 50 ms suits the KTW5093; a slower module needs more.
inline constexpr auto kDefaultAllowance = std::chrono::milliseconds(50);

// The read-all request and its answer, in bytes (protocol/frames.h's request of 24 registers).
inline constexpr std::size_t kRequestBytes = 8;
inline constexpr std::size_t kAnswerBytes = 5 + 2 * 24;

// How long one candidate may keep the line, at its rate and format.
struct CandidateTiming {
    Micros silence{0};     // the frame silence at this setting
    Micros firstByte{0};   // from the request's start: its wire time, the silence, allowance
    Micros wholeAnswer{0}; // from the answer's first byte: its wire time, silence, allowance
};

CandidateTiming TimingOf(int baud, const std::string& format, Micros allowance);

// What a candidate costs when nothing answers: the request's wire time, the frame silence and
// the allowance; the scan's goal is to take little more than the sum of these.
Micros CandidateBudget(const Candidate& candidate, Micros allowance);

// For each position k of `order` (and its end), the budget of the candidates from k on: the
// time left when nothing answers.
std::vector<Micros> TimesLeft(const std::vector<Candidate>& order, Micros allowance);

} // namespace rtu::scan
