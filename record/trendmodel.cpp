#include "record/trendmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace rtu {

namespace {

constexpr float kGap = std::numeric_limits<float>::quiet_NaN();
constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kKeptMs = std::chrono::milliseconds(TrendModel::kKeptSpan).count();

double Seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

// The smallest and largest value of one run of a column, in the order they came.
struct Run {
    std::int64_t minMs = 0;
    std::int64_t maxMs = 0;
    float min = 0;
    float max = 0;
    bool any = false;

    void Add(std::int64_t ms, float v) {
        if (!any || v < min) {
            min = v;
            minMs = ms;
        }
        if (!any || v > max) {
            max = v;
            maxMs = ms;
        }
        any = true;
    }
    void EmitTo(std::vector<TrendModel::Point>& out) const {
        if (!any) {
            return;
        }
        const bool minFirst = minMs <= maxMs;
        out.push_back({Seconds(minFirst ? minMs : maxMs), minFirst ? min : max});
        if (min != max || minMs != maxMs) {
            out.push_back({Seconds(minFirst ? maxMs : minMs), minFirst ? max : min});
        }
    }
};

void EmitBreak(std::vector<TrendModel::Point>& out, std::int64_t ms) {
    if (!out.empty() && !std::isnan(out.back().y)) {
        out.push_back({Seconds(ms), kBreak});
    }
}

} // namespace

TrendModel::TrendModel(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {
    // Reserved once: growing by doubling would overshoot the bound.
    m_ring.reserve(m_capacity);
}

void TrendModel::Append(Clock::time_point when, const Values& values) {
    Values kept = values;
    for (float& v : kept) {
        if (!std::isfinite(v)) {
            v = kGap;
        }
    }
    Push(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count(),
         kept);
}

void TrendModel::AppendGap(Clock::time_point when) {
    Values gap;
    gap.fill(kGap);
    Push(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count(),
         gap);
}

void TrendModel::Clear() {
    m_ring.clear();
    m_head = 0;
    m_size = 0;
}

void TrendModel::Push(std::int64_t ms, const Values& values) {
    // The clock may be set back while we run; the ring stays in time order so that spans can be
    // found by bisection, so such a sample takes the newest time there is.
    if (m_size > 0) {
        ms = std::max(ms, NewestMs());
    }
    if (m_size < m_capacity) {
        if (m_ring.size() < m_capacity) {
            m_ring.push_back({ms, values});
        } else {
            m_ring[(m_head + m_size) % m_capacity] = {ms, values};
        }
        ++m_size;
    } else {
        m_ring[m_head] = {ms, values};
        m_head = (m_head + 1) % m_capacity;
    }
    while (m_size > 1 && ms - OldestMs() > kKeptMs) {
        m_head = (m_head + 1) % m_capacity;
        --m_size;
    }
}

const TrendModel::Sample& TrendModel::At(std::size_t i) const {
    if (i >= m_size) {
        throw std::out_of_range("trend sample index");
    }
    return Raw(i);
}

std::size_t TrendModel::LowerBound(std::int64_t ms) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (Raw(mid).ms < ms) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::size_t TrendModel::UpperBound(std::int64_t ms) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (Raw(mid).ms <= ms) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::vector<TrendModel::Point> TrendModel::Decimated(int channel, std::int64_t fromMs,
                                                     std::int64_t toMs, int columns) const {
    std::vector<Point> out;
    if (m_size == 0 || toMs < fromMs || channel < 0 || channel >= kAnalogChannels) {
        return out;
    }
    columns = std::max(columns, 1);
    const auto c = static_cast<std::size_t>(channel);
    std::size_t first = LowerBound(fromMs);
    std::size_t last = UpperBound(toMs); // one past
    // The neighbours outside the span, so that the curve reaches the edges.
    if (first > 0) {
        --first;
    }
    if (last < m_size) {
        ++last;
    }
    const double span = static_cast<double>(toMs - fromMs) + 1.0;
    auto columnOf = [&](std::int64_t ms) {
        if (ms < fromMs) {
            return -1;
        }
        if (ms > toMs) {
            return columns;
        }
        return std::min(columns - 1,
                        static_cast<int>(static_cast<double>(ms - fromMs) * columns / span));
    };
    // Per column: the run before its first gap, and the run after its last gap (values between
    // two gaps of one column join the first run: at one pixel wide the difference is not seen).
    int column = std::numeric_limits<int>::min();
    Run before;
    Run after;
    bool gapInColumn = false;
    std::int64_t gapMs = 0;
    auto flush = [&] {
        before.EmitTo(out);
        if (gapInColumn) {
            EmitBreak(out, gapMs);
        }
        after.EmitTo(out);
        before = Run{};
        after = Run{};
        gapInColumn = false;
    };
    for (std::size_t i = first; i < last; ++i) {
        const Sample& s = Raw(i);
        const int col = columnOf(s.ms);
        if (col != column) {
            flush();
            column = col;
        }
        const float v = s.values[c];
        if (std::isnan(v)) {
            if (gapInColumn && after.any) {
                // A second gap: what came since the first joins the first run.
                before.Add(after.minMs, after.min);
                before.Add(after.maxMs, after.max);
                after = Run{};
            }
            if (!gapInColumn) {
                gapMs = s.ms;
            }
            gapInColumn = true;
        } else if (gapInColumn) {
            after.Add(s.ms, v);
        } else {
            before.Add(s.ms, v);
        }
    }
    flush();
    return out;
}

} // namespace rtu
