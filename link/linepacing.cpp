#include "link/linepacing.h"

#include "protocol/frames.h"
#include "protocol/statusreply.h"

#include <algorithm>

namespace rtu {

namespace {

bool IsReadAllRequest(const ByteString& frame) {
    return !frame.empty() && frame == ReadAllRequest(static_cast<unsigned char>(frame.front()));
}

} // namespace

void LinePacing::NoteSent(const ByteString& frame, const WireTime& wire, Clock::time_point now) {
    if (!IsReadAllRequest(frame)) {
        return;
    }
    const auto exchange = wire.Exchange(frame.size(), kStatusReplyLength);
    m_busyUntil = std::max(m_busyUntil, now + exchange);
}

} // namespace rtu
