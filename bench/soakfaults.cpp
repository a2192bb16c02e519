/*
 * Picks which replies carry a fault and turns the picked kind into simulator settings. The pick
 * rests on the reply number, the interval and the list of kinds alone, with no stored state, so
 * the same arguments give the same fault in any process.
 */
#include "soakfaults.h"

const char* SoakFaultName(SoakFault fault) {
    switch (fault) {
    case SoakFault::Drop:
        return "drop";
    case SoakFault::BadCrc:
        return "bad-crc";
    case SoakFault::Late:
        return "late";
    case SoakFault::Split:
        return "split";
    case SoakFault::ByteByByte:
        return "byte-by-byte";
    case SoakFault::Exception:
        break;
    }
    return "exception";
}

std::optional<SoakFault> FaultOfReply(long reply, long every, std::span<const SoakFault> kinds) {
    // The interval is tested first, so the modulo never divides by zero.
    if (every <= 0 || kinds.empty() || reply % every != 0) {
        return std::nullopt;
    }
    // With every = 10 and five kinds, reply 10 is turn 0, the first kind; reply 60 is turn 5 and
    // wraps back to it.
    const long turn = reply / every - 1;
    return kinds[static_cast<std::size_t>(turn % static_cast<long>(kinds.size()))];
}

rtu::sim::FaultSettings FaultSettingsOf(SoakFault fault) {
    rtu::sim::FaultSettings settings;
    switch (fault) {
    case SoakFault::Drop:
        settings.drop = true;
        break;
    case SoakFault::BadCrc:
        settings.badCrc = true;
        break;
    case SoakFault::Late:
        settings.late = kSoakLate;
        break;
    case SoakFault::Split:
        settings.splitPause = kSoakSplitPause;
        break;
    case SoakFault::ByteByByte:
        settings.byteByByte = true;
        break;
    case SoakFault::Exception:
        settings.exceptionCode = kSoakExceptionCode;
        break;
    }
    return settings;
}
