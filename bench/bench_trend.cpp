// The trend holding a day of automatic reading (eight channels, two replies a second): the
// memory it takes, and the time to redraw the trend page at the "1 h" and "all" spans (aim: one
// frame, 16 ms). Run offscreen: QT_QPA_PLATFORM=offscreen bench_trend
#include "record/trendmodel.h"
#include "ui/trend/trendtab.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr auto kReplyInterval = 500ms;
const auto kStart = rtu::TrendModel::Clock::time_point(1'800'000'000s);

// Slow waves with noise, as the virtual module makes them, and a missed reply now and then.
void FillDay(rtu::TrendModel& model) {
    std::srand(5093);
    auto t = kStart;
    for (std::size_t i = 0; i < rtu::TrendModel::kDayCapacity; ++i) {
        if (i % 997 == 0) {
            model.AppendGap(t);
        } else {
            rtu::TrendModel::Values values;
            for (int k = 0; k < rtu::kAnalogInputs; ++k) {
                const double wave = 10 + 8 * std::sin(static_cast<double>(i) / (600.0 + 90 * k));
                const double noise = (std::rand() % 1000) / 5000.0;
                values[static_cast<std::size_t>(k)] = static_cast<float>(wave + noise);
            }
            model.Append(t, values);
        }
        t += kReplyInterval;
    }
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_DayOfSamples_Memory(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        rtu::TrendModel model;
        FillDay(model);
        state.counters["model_MiB"] = static_cast<double>(model.MemoryBytes()) / (1 << 20);
        state.counters["heap_MiB"] = static_cast<double>(HeapInUse() - before) / (1 << 20);
        state.counters["samples"] = static_cast<double>(model.Size());
        benchmark::DoNotOptimize(model.Size());
    }
}
BENCHMARK(BM_DayOfSamples_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reduction alone, all eight channels across the plot's width.
void BM_Decimate(benchmark::State& state) {
    rtu::TrendModel model;
    FillDay(model);
    const std::int64_t to = model.NewestMs();
    const std::int64_t from = to - state.range(0) * 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.DecimatedAll(from, to, 560));
    }
}
BENCHMARK(BM_Decimate)->Arg(3600)->Arg(86400)->ArgName("span_s")->Unit(benchmark::kMillisecond);

// A whole redraw of the page as a new reply brings it about: reduce eight curves, replot.
void BM_Redraw(benchmark::State& state) {
    rtu::TrendModel model;
    FillDay(model);
    TrendTab tab(model);
    tab.resize(616, 460);
    tab.show();
    QApplication::processEvents();
    tab.SpanBox->setCurrentIndex(static_cast<int>(state.range(0)));
    QApplication::processEvents();
    for (auto _ : state) {
        tab.Redraw();
    }
    state.SetLabel(tab.SpanBox->currentText().toStdString());
}
BENCHMARK(BM_Redraw)
    ->Arg(TrendTab::kOneHour)
    ->Arg(TrendTab::kAll)
    ->ArgName("span")
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
