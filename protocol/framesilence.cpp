#include "protocol/framesilence.h"

#include <algorithm>
#include <cmath>

namespace rtu {

namespace {
constexpr double kSilenceCharacters = 3.5;
constexpr int kFastLineRate = 19200;
constexpr auto kFastLineSilence = std::chrono::microseconds(1750);
} // namespace

std::chrono::microseconds RtuFrameSilence(int baud, double bitsPerCharacter) {
    const int rate = std::max(baud, 1);
    const auto silence = std::chrono::microseconds(
        static_cast<long long>(std::ceil(1e6 * bitsPerCharacter * kSilenceCharacters / rate)));
    return rate > kFastLineRate ? std::max(silence, kFastLineSilence) : silence;
}

} // namespace rtu
