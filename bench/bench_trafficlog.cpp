// The traffic log under automatic reading: the time to append one decoded reply's lines (sent
// line, received line, sixteen values) and repaint the log, with the log empty and with it full
// at its limit, and the memory the full log takes.
#include "link/serialcomm.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"
#include "soakprocstat.h"
#include "ui/rtutest.h"
#include "ui/trafficlog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The module's status reply with varied values, as automatic reading brings them in.
rtu::ByteString StatusReply(int seed) {
    rtu::ByteString reply("\x01\x03\x30", 3);
    for (int k = 0; k < 8; ++k) {
        const float value = static_cast<float>((seed * 7 + k * 13) % 2000) / 100.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 24; shift >= 0; shift -= 8) {
            reply += static_cast<char>((bits >> shift) & 0xFF);
        }
    }
    for (int r = 0; r < 8; ++r) {
        reply += '\0';
        reply += static_cast<char>((seed + r) % 2);
    }
    return reply + rtu::ModbusCRC(reply);
}

// One poll's worth of log lines, as the link and the decoder write them, then a repaint.
void AppendOnePoll(TfrmRTUTest& window, int seed) {
    const rtu::ByteString reply = StatusReply(seed);
    window.AppendLogLine(window.TimeStamp() + " 发送：" +
                         rtu::StrToHexText(rtu::ReadAllRequest(1)));
    window.AppendLogLine(window.TimeStamp() + " 接收：" + rtu::StrToHexText(reply));
    rtu::DecodeStatusReply(reply, window, window.DecimalSeparator());
    window.Log().Flush(); // as the event loop does before it repaints
    window.Memo1->repaint();
}

std::unique_ptr<TfrmRTUTest> ShownWindow() {
    auto window = std::make_unique<TfrmRTUTest>(rtu::MakePlatformSerialBackend());
    window->Timer1->stop(); // the port stays closed; nothing but the benchmark writes
    window->Timer2->stop();
    window->show();
    QApplication::processEvents();
    return window;
}

double ResidentMiB() {
    return static_cast<double>(ResidentKiB(::getpid())) / 1024.0;
}

// From an empty log: the first few thousand lines of a run.
void BM_AppendPollEmptyLog(benchmark::State& state) {
    auto window = ShownWindow();
    int seed = 0;
    for (auto _ : state) {
        AppendOnePoll(*window, ++seed);
    }
    state.counters["lines"] = window->Log().LineCount();
}
BENCHMARK(BM_AppendPollEmptyLog)->Unit(benchmark::kMicrosecond)->Iterations(200);

// With the log at its limit: every poll now also drops the oldest eighteen lines. The chosen
// limit is measured between a smaller and a larger one.
void BM_AppendPollFullLog(benchmark::State& state) {
    const double heapBefore = HeapInUseMiB();
    auto window = ShownWindow();
    const int limit = static_cast<int>(state.range(0));
    window->Log().SetMaxLines(limit);
    int seed = 0;
    while (window->Log().LineCount() < limit) {
        AppendOnePoll(*window, ++seed);
    }
    state.counters["lines"] = window->Log().LineCount();
    state.counters["log_heap_MiB"] = HeapInUseMiB() - heapBefore;
    state.counters["process_rss_MiB"] = ResidentMiB();
    for (auto _ : state) {
        AppendOnePoll(*window, ++seed);
    }
}
BENCHMARK(BM_AppendPollFullLog)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500)
    ->Arg(TrafficLog::kMaxLines / 5)
    ->Arg(TrafficLog::kMaxLines)
    ->Arg(TrafficLog::kMaxLines * 3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
