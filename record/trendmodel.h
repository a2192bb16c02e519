#pragma once

#include "protocol/statusvalues.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtu {

// The analog inputs over time: the trend's source of truth. A bounded ring of samples, one per
// read-all exchange, each with its time and the eight values; the chart draws from it.
class TrendModel {
public:
    using Clock = std::chrono::system_clock;
    using Values = std::array<float, kAnalogInputs>;

    struct Sample {
        std::int64_t ms = 0; // milliseconds since the epoch
        Values values{};     // NaN where the channel has a gap
    };

    // One point of a drawn curve; x in seconds since the epoch. A NaN y breaks the line.
    struct Point {
        double x = 0;
        double y = 0;
    };

    // A day of automatic reading, two replies a second.
    static constexpr auto kKeptSpan = std::chrono::hours(24);
    static constexpr std::size_t kDayCapacity = 24 * 60 * 60 * 2;

    explicit TrendModel(std::size_t capacity = kDayCapacity);

    // A decoded reply. A NaN or an infinity is a gap in its channel, not a value.
    void Append(Clock::time_point when, const Values& values);
    // An exchange without values (no answer, failed check, exception): a gap in every channel.
    void AppendGap(Clock::time_point when);

    std::size_t Size() const { return m_size; }
    // Oldest first.
    const Sample& At(std::size_t i) const;
    std::int64_t OldestMs() const { return At(0).ms; }
    std::int64_t NewestMs() const { return At(m_size - 1).ms; }

    // Index of the first sample at or after `ms`, and of the first after `ms`.
    std::size_t LowerBound(std::int64_t ms) const;
    std::size_t UpperBound(std::int64_t ms) const;

    // Channel `channel` (0..7) between fromMs and toMs, reduced for drawing to at most the
    // smallest and the largest value of each of `columns` equal slices of the span, in the order
    // they occur, with a NaN point where the curve has a gap. The nearest sample on either side
    // of the span is added so that the curve runs to the edges.
    std::vector<Point> Decimated(int channel, std::int64_t fromMs, std::int64_t toMs,
                                 int columns) const;
    // The same for all eight channels in one sweep over the samples.
    std::array<std::vector<Point>, kAnalogInputs>
    DecimatedAll(std::int64_t fromMs, std::int64_t toMs, int columns) const;

    // What the samples take, for the benchmark and for the day bound's proof.
    std::size_t MemoryBytes() const { return m_ring.capacity() * sizeof(Sample); }

private:
    void Push(std::int64_t ms, const Values& values);
    const Sample& Raw(std::size_t i) const { return m_ring[(m_head + i) % m_capacity]; }

    std::size_t m_capacity = kDayCapacity;
    std::vector<Sample> m_ring; // grows up to m_capacity, then wraps
    std::size_t m_head = 0;     // index of the oldest sample in m_ring
    std::size_t m_size = 0;
};

} // namespace rtu
