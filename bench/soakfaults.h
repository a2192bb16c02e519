#pragma once

#include "sim/faults.h"

#include <array>
#include <optional>
#include <span>

// The soak's faults: every n-th reply of a module gets one, each of the kinds in turn. The soak
// and its module process share the rule, so that the soak knows which reply had which fault.
enum class SoakFault { Drop, BadCrc, Late, Split, ByteByByte, Exception };

inline constexpr std::array<SoakFault, 6> kEverySoakFault{
    SoakFault::Drop,  SoakFault::BadCrc,     SoakFault::Late,
    SoakFault::Split, SoakFault::ByteByByte, SoakFault::Exception};
// The station's module: an exception is the module's refusal and rightly fails the check; every
// other fault is the line's and a retry must get past it.
inline constexpr std::array<SoakFault, 5> kLineSoakFaults{
    SoakFault::Drop, SoakFault::BadCrc, SoakFault::Late, SoakFault::Split, SoakFault::ByteByByte};

// A late reply starts after the window's 571 ms deadline at 9600 baud and after the check's
// 200 ms; a split reply's halves are further apart than a receive tick.
inline constexpr auto kSoakLate = std::chrono::milliseconds(700);
inline constexpr auto kSoakSplitPause = std::chrono::milliseconds(300);
inline constexpr int kSoakExceptionCode = 2;

const char* SoakFaultName(SoakFault fault);

// The fault of reply number `reply` (1-based): every `every`-th reply, the kinds in turn; none
// when `every` is 0.
std::optional<SoakFault> FaultOfReply(long reply, long every, std::span<const SoakFault> kinds);

// The virtual module's settings for that one fault.
rtu::sim::FaultSettings FaultSettingsOf(SoakFault fault);
