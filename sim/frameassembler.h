#pragma once

#include "protocol/bytes.h"

#include <chrono>
#include <optional>

namespace rtu::sim {

// Frames requests the way a slave on a real line does: bytes belong to one frame until the line
// has been silent for the frame silence.
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameAssembler(Clock::duration silence) : m_silence(silence) {}

    void Feed(const ByteString& bytes, Clock::time_point at);
    bool Pending() const { return !m_frame.empty(); }
    // When the pending frame is complete if nothing more arrives.
    Clock::time_point Deadline() const { return m_lastByte + m_silence; }
    // The pending frame once the silence has passed, else nothing.
    std::optional<ByteString> TakeFrame(Clock::time_point now);

private:
    Clock::duration m_silence{};
    ByteString m_frame;
    Clock::time_point m_lastByte{};
};

} // namespace rtu::sim
