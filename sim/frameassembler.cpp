/*
 * Gathers bytes into one frame and hands it over once the line has been silent long enough; each
 * non-empty feed restarts that silence.
 */
#include "sim/frameassembler.h"

namespace rtu::sim {

void FrameAssembler::Feed(const ByteString& bytes, Clock::time_point at) {
    if (bytes.empty()) {
        return;
    }
    m_frame += bytes;
    m_lastByte = at;
}

std::optional<ByteString> FrameAssembler::TakeFrame(Clock::time_point now) {
    if (m_frame.empty() || now < Deadline()) {
        return std::nullopt;
    }
    ByteString frame;
    frame.swap(m_frame);
    return frame;
}

} // namespace rtu::sim
