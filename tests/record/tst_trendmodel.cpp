#include "tst_trendmodel.h"

#include "record/trendcsv.h"
#include "record/trendmodel.h"

#include <QTest>

#include <cmath>
#include <limits>

using rtu::TrendModel;
using namespace std::chrono_literals;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const TrendModel::Clock::time_point kStart = TrendModel::Clock::time_point(1'800'000'000s);
constexpr std::int64_t kStartMs = 1'800'000'000'000;

TrendModel::Values All(float v) {
    TrendModel::Values values;
    values.fill(v);
    return values;
}

// Channel 0 of each sample, and the others the same value plus the channel number.
TrendModel::Values Channels(float v) {
    TrendModel::Values values;
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = v + static_cast<float>(k);
    }
    return values;
}

// Values of channel 0 every 500 ms from kStart.
TrendModel Series(std::initializer_list<float> values, std::size_t capacity = 1000) {
    TrendModel model(capacity);
    auto t = kStart;
    for (float v : values) {
        if (std::isnan(v)) {
            model.AppendGap(t);
        } else {
            model.Append(t, Channels(v));
        }
        t += 500ms;
    }
    return model;
}

QList<double> Ys(const std::vector<TrendModel::Point>& points) {
    QList<double> ys;
    for (const auto& p : points) {
        ys << p.y;
    }
    return ys;
}

int Breaks(const std::vector<TrendModel::Point>& points) {
    int n = 0;
    for (const auto& p : points) {
        n += std::isnan(p.y) ? 1 : 0;
    }
    return n;
}

} // namespace

void TestTrendModel::appendsInTimeOrder() {
    const TrendModel model = Series({1, 2, 3});
    QCOMPARE(model.Size(), std::size_t{3});
    QCOMPARE(model.OldestMs(), kStartMs);
    QCOMPARE(model.NewestMs(), kStartMs + 1000);
    QCOMPARE(model.At(1).values[0], 2.0f);
    QCOMPARE(model.At(1).values[7], 9.0f);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, model.At(3));
}

void TestTrendModel::nonFiniteValuesAreGaps_data() {
    QTest::addColumn<float>("value");
    QTest::newRow("NaN") << kNaN;
    QTest::newRow("+inf") << kInf;
    QTest::newRow("-inf") << -kInf;
}

// A NaN or an infinity breaks its own curve and leaves the other channels whole.
void TestTrendModel::nonFiniteValuesAreGaps() {
    QFETCH(float, value);
    TrendModel model(10);
    model.Append(kStart, All(1));
    TrendModel::Values odd = All(2);
    odd[3] = value;
    model.Append(kStart + 500ms, odd);
    model.Append(kStart + 1s, All(3));
    QVERIFY(std::isnan(model.At(1).values[3]));

    const auto broken = model.Decimated(3, kStartMs, kStartMs + 1000, 100);
    QCOMPARE(Breaks(broken), 1);
    QCOMPARE(broken.size(), std::size_t{3});
    for (const auto& p : broken) {
        QVERIFY(std::isnan(p.y) || p.y == 1.0 || p.y == 3.0); // no spike
    }
    const auto whole = model.Decimated(2, kStartMs, kStartMs + 1000, 100);
    QCOMPARE(Ys(whole), (QList<double>{1, 2, 3}));
}

void TestTrendModel::aMissingReplyIsAGapInEveryChannel() {
    const TrendModel model = Series({1, kNaN, 3});
    for (int channel = 0; channel < rtu::kAnalogInputs; ++channel) {
        const auto points = model.Decimated(channel, kStartMs, kStartMs + 1000, 100);
        QCOMPARE(Breaks(points), 1);
        QVERIFY(std::isnan(points[1].y));
    }
    // A gap at the very start draws no break before any point.
    const TrendModel leading = Series({kNaN, 1, 2});
    QCOMPARE(Breaks(leading.Decimated(0, kStartMs, kStartMs + 1000, 100)), 0);
}

void TestTrendModel::capacityDropsTheOldest() {
    const TrendModel model = Series({1, 2, 3, 4, 5}, 3);
    QCOMPARE(model.Size(), std::size_t{3});
    QCOMPARE(model.At(0).values[0], 3.0f);
    QCOMPARE(model.At(2).values[0], 5.0f);
    QCOMPARE(model.OldestMs(), kStartMs + 1000);
    QCOMPARE(model.LowerBound(kStartMs + 1500), std::size_t{1});
}

// A day and a half at 2 Hz: the last day stays, what is older goes, memory stays at its bound.
void TestTrendModel::keepsAWholeDayAtTwoRepliesASecondAndNoMore() {
    TrendModel model;
    const std::size_t reserved = model.MemoryBytes();
    constexpr int kSamples = 36 * 60 * 60 * 2;
    auto t = kStart;
    for (int i = 0; i < kSamples; ++i) {
        model.Append(t, All(static_cast<float>(i)));
        t += 500ms;
    }
    const std::int64_t day = 24LL * 60 * 60 * 1000;
    QCOMPARE(model.NewestMs() - model.OldestMs(), day - 500);
    QCOMPARE(model.Size(), TrendModel::kDayCapacity);
    QCOMPARE(model.MemoryBytes(), reserved);
    QCOMPARE(model.At(model.Size() - 1).values[0], static_cast<float>(kSamples - 1));

    // Sparse reads (one a minute) are dropped by age, not only by count.
    TrendModel sparse;
    t = kStart;
    for (int i = 0; i < 3 * 24 * 60; ++i) {
        sparse.Append(t, All(1));
        t += 1min;
    }
    QVERIFY(sparse.NewestMs() - sparse.OldestMs() <= day);
    QCOMPARE(sparse.Size(), std::size_t{24 * 60 + 1});
}

void TestTrendModel::aClockSetBackKeepsTheOrder() {
    TrendModel model(10);
    model.Append(kStart, All(1));
    model.Append(kStart - 1h, All(2));
    QCOMPARE(model.At(1).ms, kStartMs);
    QCOMPARE(model.LowerBound(kStartMs), std::size_t{0});
    QCOMPARE(model.UpperBound(kStartMs), std::size_t{2});
}

void TestTrendModel::spanBounds() {
    const TrendModel model = Series({1, 2, 3, 4, 5}); // at 0, 500, ... 2000 ms
    QCOMPARE(model.LowerBound(kStartMs + 500), std::size_t{1});
    QCOMPARE(model.LowerBound(kStartMs + 501), std::size_t{2});
    QCOMPARE(model.UpperBound(kStartMs + 500), std::size_t{2});
    QCOMPARE(model.LowerBound(kStartMs - 1), std::size_t{0});
    QCOMPARE(model.UpperBound(kStartMs + 9999), std::size_t{5});
    // A span inside the data draws its own samples and one neighbour on either side.
    const auto points = model.Decimated(0, kStartMs + 900, kStartMs + 1100, 100);
    QCOMPARE(Ys(points), (QList<double>{2, 3, 4}));
    QVERIFY(model.Decimated(0, kStartMs + 10'000, kStartMs + 20'000, 100).size() <= 1);
    QVERIFY(TrendModel(5).Decimated(0, 0, 1000, 10).empty());
}

// Many samples per column: each column keeps its smallest and largest value, in the order
// they came, so a one-sample spike is still drawn.
void TestTrendModel::decimatedKeepsExtremesPerColumn() {
    TrendModel model(10'000);
    auto t = kStart;
    for (int i = 0; i < 1000; ++i) {
        float v = static_cast<float>(i % 10); // a saw tooth, 0..9
        if (i == 537) {
            v = 100; // a spike
        }
        model.Append(t, All(v));
        t += 500ms;
    }
    const std::int64_t to = kStartMs + 999 * 500;
    const auto points = model.Decimated(0, kStartMs, to, 50);
    QVERIFY(points.size() <= 2 * 50);
    QVERIFY(points.size() >= 50);
    double highest = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        highest = std::max(highest, points[i].y);
        if (i > 0) {
            QVERIFY(points[i].x >= points[i - 1].x);
        }
    }
    QCOMPARE(highest, 100.0);
    QCOMPARE(Breaks(points), 0);
}

void TestTrendModel::decimatedReachesTheEdgesOfTheSpan() {
    const TrendModel model = Series({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The span (1200..2800 ms) holds samples 4..6; 3 and 7 are the neighbours outside it.
    const auto points = model.Decimated(0, kStartMs + 1200, kStartMs + 2800, 1);
    QCOMPARE(points.front().y, 3.0);
    QCOMPARE(points.back().y, 7.0);
    QCOMPARE(points.size(), std::size_t{4}); // the neighbours and one column's min and max
}

// A gap that falls among many samples of one pixel column still breaks the line there.
void TestTrendModel::decimatedGapInsideAColumn() {
    const TrendModel model = Series({1, 5, kNaN, 2, kNaN, 9, 3});
    const auto points = model.Decimated(0, kStartMs, kStartMs + 3000, 1);
    QCOMPARE(Breaks(points), 1);
    QCOMPARE(Ys(points).mid(0, 2), (QList<double>{1, 5}));
    QVERIFY(std::isnan(points[2].y));
    QCOMPARE(Ys(points).mid(3), (QList<double>{9, 3}));
}

// The span's samples only, the chosen channels only, a gap as an empty field.
void TestTrendModel::exportOfTheShownSpan() {
    qputenv("TZ", "UTC0");
    tzset();
    const TrendModel model = Series({1, kNaN, 3.5f, 4});
    std::array<bool, rtu::kAnalogInputs> channels{};
    channels[0] = true;
    channels[7] = true;
    const std::string csv = rtu::TrendCsv(model, kStartMs + 500, kStartMs + 1000, channels);
    qunsetenv("TZ");
    tzset();
    QCOMPARE(QString::fromStdString(csv), QString("time,AIN0,AIN7\r\n"
                                                  "2027-01-15T08:00:00.500+00:00,,\r\n"
                                                  "2027-01-15T08:00:01.000+00:00,3.5,10.5\r\n"));
}
