/*
 * Simulates a serial line on a clock that moves only when told to. Arrive queues bytes with a due
 * time, ReadQueued hands over those due by the clock's now and records the read, and Apply drops
 * those already due. After Unplug, Write and ReadQueued throw until Open is called.
 */
#include "virtualline.h"

#include <algorithm>

namespace fuzz {

void VirtualClock::Sleep(Clock::duration duration) {
    ++m_sleeps;
    // A negative duration counts as zero. An oversleep comes on top: 10 ms asked with 5 ms extra
    // moves the clock 15 ms.
    m_now += std::max(duration, Clock::duration::zero());
    if (m_nextOversleep < m_oversleeps.size()) {
        const Clock::duration extra = m_oversleeps[m_nextOversleep++];
        m_now += extra;
        m_overslept += extra;
    }
}

void VirtualClock::SetOversleeps(std::vector<Clock::duration> oversleeps) {
    m_oversleeps = std::move(oversleeps);
    m_nextOversleep = 0;
}

void VirtualLine::Arrive(const rtu::ByteString& bytes, Clock::time_point at) {
    if (bytes.empty()) {
        return;
    }
    // A time before the last arrival is raised to it, so the queue stays sorted and the loops
    // below can stop at the first entry not yet due.
    m_lastArrival = std::max(at, m_lastArrival);
    m_arrivals.push_back({m_lastArrival, bytes});
}

bool VirtualLine::Open(const std::string&) {
    m_unplugged = false;
    m_open = true;
    return true;
}

void VirtualLine::Apply(const rtu::LineSettings& settings) {
    m_inputSize = static_cast<std::size_t>(std::max(settings.buffers.InputSize, 1));
    // Applying the settings empties the queues: what has arrived is gone, not what is on its way.
    while (!m_arrivals.empty() && m_arrivals.front().at <= m_clock.Now()) {
        m_arrivals.pop_front();
    }
}

bool VirtualLine::Write(const rtu::ByteString& bytes, std::chrono::milliseconds) {
    if (m_unplugged) {
        throw rtu::EDeviceError(rtu::kUnableToWrite, true);
    }
    m_written.push_back(bytes);
    return true;
}

rtu::ByteString VirtualLine::ReadQueued() {
    if (m_unplugged) {
        throw rtu::EDeviceError(rtu::kUnableToRead, true);
    }
    const Clock::time_point now = m_clock.Now();
    // Taken before the loop, which may pop the entry that holds it.
    const Clock::time_point firstArrival = NextArrival();
    rtu::ByteString queued;
    while (!m_arrivals.empty() && m_arrivals.front().at <= now && queued.size() < m_inputSize) {
        rtu::ByteString& bytes = m_arrivals.front().bytes;
        // With room for 4 bytes and two due chunks of 3, this read takes 3 and 1; the other 2 stay
        // queued under their old arrival time.
        const std::size_t take = std::min(bytes.size(), m_inputSize - queued.size());
        queued.append(bytes, 0, take);
        bytes.erase(0, take);
        if (bytes.empty()) {
            m_arrivals.pop_front();
        }
    }
    if (!queued.empty()) {
        m_reads.push_back({now, queued, firstArrival});
    }
    return queued;
}

std::size_t VirtualLine::Pending() const {
    std::size_t bytes = 0;
    for (const Arrival& arrival : m_arrivals) {
        bytes += arrival.bytes.size();
    }
    return bytes;
}

Clock::time_point VirtualLine::NextArrival() const {
    return m_arrivals.empty() ? m_clock.Now() : m_arrivals.front().at;
}

} // namespace fuzz
