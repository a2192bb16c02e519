// A station's start with a long results file: reading it back and rebuilding the day's books,
// per record and per megabyte, for files of a day up to a year of a busy line; the check before
// each scan that the file still takes the next record; and what it costs to have each record on
// the disk before its verdict shows (a write and an fsync, in the current folder: run it on the
// disk the records go to).
#include "resultstext.h"

#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/resultsfile.h"
#include "station/resultkeeper.h"
#include "station/stationbooks.h"
#include "station/stationledger.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

using bench::kReads;
using bench::ResultsText;

void BM_ReadResultsText(benchmark::State& state) {
    const std::string text = ResultsText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtu::check::ReadResultsText(text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadResultsText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RebuildBooks(benchmark::State& state) {
    const auto contents = rtu::check::ReadResultsText(ResultsText(state.range(0)));
    const auto today = rtu::station::LocalDay(contents.records.back().time);
    for (auto _ : state) {
        rtu::station::StationBooks books;
        for (const auto& record : contents.records) {
            books.Add(record, today);
        }
        benchmark::DoNotOptimize(books.Tally().Tested());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildBooks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the station checks before each scan at a busy line: that the results file, read at the
// start, can take the next record (what others appended read in, the file still the one read).
void BM_CheckBeforeScan(benchmark::State& state) {
    const std::string path = "bench_results_check.csv";
    rtu::check::ReplaceFileContents(path, ResultsText(state.range(0)));
    rtu::check::CheckPlan plan;
    plan.timing.reads = kReads;
    rtu::station::StationLedger ledger(rtu::station::ResultKeeper(path, std::string()), "bench",
                                       "bench");
    const rtu::station::StationLedger::Restored restored =
        ledger.Restore(rtu::station::LocalDay(std::chrono::system_clock::now()));
    if (!restored.problem.empty() || restored.records != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError(restored.problem.c_str());
    }
    for (auto _ : state) {
        const std::string problem = ledger.Problem(plan);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["records"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CheckBeforeScan)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AppendRecordSynced(benchmark::State& state) {
    const std::string text = ResultsText(2);
    const std::string header = text.substr(0, text.find('\n') + 1);
    const std::string record =
        text.substr(header.size(), text.find('\n', header.size()) + 1 - header.size());
    const std::string path = "bench_results.csv";
    std::remove(path.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtu::check::AppendRecord(path, header, record));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRecordSynced)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
