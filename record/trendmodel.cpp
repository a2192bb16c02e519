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

namespace {

// Reduces one channel, sample by sample in time order, to the points drawn per pixel column:
// the run before the column's first gap and the run after its last gap, each as its smallest
// and largest value (values between two gaps of one column join the first run: at one pixel
// wide the difference is not seen), with a break point between them.
class ColumnReducer {
public:
    explicit ColumnReducer(std::vector<TrendModel::Point>& out) : m_out(out) {}

    void Add(int column, std::int64_t ms, float v) {
        if (column != m_column) {
            Flush();
            m_column = column;
        }
        if (std::isnan(v)) {
            if (m_gap && m_after.any) {
                m_before.Add(m_after.minMs, m_after.min);
                m_before.Add(m_after.maxMs, m_after.max);
                m_after = Run{};
            }
            if (!m_gap) {
                m_gapMs = ms;
            }
            m_gap = true;
        } else if (m_gap) {
            m_after.Add(ms, v);
        } else {
            m_before.Add(ms, v);
        }
    }

    void Flush() {
        m_before.EmitTo(m_out);
        if (m_gap) {
            EmitBreak(m_out, m_gapMs);
        }
        m_after.EmitTo(m_out);
        m_before = Run{};
        m_after = Run{};
        m_gap = false;
    }

private:
    std::vector<TrendModel::Point>& m_out;
    int m_column = std::numeric_limits<int>::min();
    Run m_before;
    Run m_after;
    bool m_gap = false;
    std::int64_t m_gapMs = 0;
};

} // namespace

std::vector<TrendModel::Point> TrendModel::Decimated(int channel, std::int64_t fromMs,
                                                     std::int64_t toMs, int columns) const {
    if (channel < 0 || channel >= kAnalogInputs) {
        return {};
    }
    return std::move(DecimatedAll(fromMs, toMs, columns)[static_cast<std::size_t>(channel)]);
}

std::array<std::vector<TrendModel::Point>, kAnalogInputs>
TrendModel::DecimatedAll(std::int64_t fromMs, std::int64_t toMs, int columns) const {
    std::array<std::vector<Point>, kAnalogInputs> out;
    if (m_size == 0 || toMs < fromMs) {
        return out;
    }
    columns = std::max(columns, 1);
    std::size_t first = LowerBound(fromMs);
    std::size_t last = UpperBound(toMs); // one past
    // The neighbours outside the span, so that the curves reach the edges.
    if (first > 0) {
        --first;
    }
    if (last < m_size) {
        ++last;
    }
    for (auto& points : out) {
        points.reserve(static_cast<std::size_t>(columns) * 2 + 4);
    }
    std::array<ColumnReducer, kAnalogInputs> reducers = {
        ColumnReducer(out[0]), ColumnReducer(out[1]), ColumnReducer(out[2]), ColumnReducer(out[3]),
        ColumnReducer(out[4]), ColumnReducer(out[5]), ColumnReducer(out[6]), ColumnReducer(out[7])};
    const double columnsPerMs = columns / (static_cast<double>(toMs - fromMs) + 1.0);
    auto feed = [&](const Sample& s) {
        int column = 0;
        if (s.ms < fromMs) {
            column = -1;
        } else if (s.ms > toMs) {
            column = columns;
        } else {
            column = std::min(columns - 1,
                              static_cast<int>(static_cast<double>(s.ms - fromMs) * columnsPerMs));
        }
        for (std::size_t k = 0; k < reducers.size(); ++k) {
            reducers[k].Add(column, s.ms, s.values[k]);
        }
    };
    // One sweep over the ring in its two contiguous stretches.
    const std::size_t begin = (m_head + first) % m_capacity;
    const std::size_t count = last - first;
    const std::size_t firstStretch = std::min(count, m_ring.size() - begin);
    for (std::size_t i = 0; i < firstStretch; ++i) {
        feed(m_ring[begin + i]);
    }
    for (std::size_t i = 0; i < count - firstStretch; ++i) {
        feed(m_ring[i]);
    }
    for (ColumnReducer& reducer : reducers) {
        reducer.Flush();
    }
    return out;
}

} // namespace rtu
