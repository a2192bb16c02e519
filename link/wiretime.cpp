#include "link/wiretime.h"

#include "link/serialcomm.h"
#include "protocol/framesilence.h"

#include <algorithm>
#include <cmath>

namespace rtu {

namespace {
constexpr double kFrameSilenceCharacters = 3.5;
} // namespace

// A rate below 1 becomes 1, which keeps the divisions below from dividing by zero.
WireTime::WireTime(int lineRate, double bitsPerCharacter)
    : m_lineRate(std::max(lineRate, 1)), m_bitsPerCharacter(bitsPerCharacter) {}

WireTime::WireTime(int lineRate, const TDataControl& dataControl)
    : WireTime(lineRate, BitsPerCharacter(dataControl)) {}

WireTime::Micros WireTime::Character() const {
    return Bytes(1);
}

WireTime::Micros WireTime::Bytes(std::size_t count) const {
    // At 9600 baud and 10 bits, 8 bytes take 8333.3 microseconds, given as 8334.
    const double micros = 1e6 * m_bitsPerCharacter * static_cast<double>(count) / m_lineRate;
    return Micros(static_cast<long long>(std::ceil(micros)));
}

WireTime::Micros WireTime::FrameSilence() const {
    const double micros = 1e6 * m_bitsPerCharacter * kFrameSilenceCharacters / m_lineRate;
    return Micros(static_cast<long long>(std::ceil(micros)));
}

WireTime::Micros WireTime::Exchange(std::size_t requestBytes, std::size_t replyBytes) const {
    return Bytes(requestBytes) + FrameSilence() + Bytes(replyBytes) + FrameSilence();
}

std::chrono::microseconds RtuFrameSilence(int lineRate, const TDataControl& dataControl) {
    return RtuFrameSilence(lineRate, BitsPerCharacter(dataControl));
}

} // namespace rtu
