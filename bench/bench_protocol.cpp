// CRC throughput against a bit-by-bit reference, and the cost of decoding one status reply
// with all its texts into a recorder that keeps them.
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Shifts out the low bit first, folding in 0xA001 whenever that bit was 1. A single byte 0x01
// turns 0xFFFF into 0xFFFE, and its eight shifts end at 0x807E. Empty input returns 0xFFFF.
std::uint16_t BitwiseCrc(const rtu::ByteString& data) {
    std::uint16_t crc = 0xFFFF;
    // Read as unsigned: where char is signed, a byte from 0x80 up would sign-extend and disturb
    // the high half of the CRC.
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
    }
    return crc;
}

rtu::ByteString RandomBytes(std::size_t n) {
    // The fixed seed gives both CRC benchmarks identical bytes at each length, so their rates can
    // be compared.
    std::mt19937 generator(42);
    rtu::ByteString s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return s;
}

void BM_ModbusCrcTable(benchmark::State& state) {
    const rtu::ByteString data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtu::ModbusCRC16(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 53 is the length of the reply in WorkedReply: 3 header bytes, 48 of data and 2 of CRC.
BENCHMARK(BM_ModbusCrcTable)->Arg(53)->Arg(4096);

void BM_ModbusCrcBitwise(benchmark::State& state) {
    const rtu::ByteString data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(BitwiseCrc(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ModbusCrcBitwise)->Arg(53)->Arg(4096);

class KeepingTargets : public rtu::StatusTargets {
public:
    std::vector<std::string> texts;
    double positions[8] = {};
    void AppendLogLine(const std::string& line) override { texts.push_back(line); }
    void SetListValue(int, const std::string& text) override { texts.push_back(text); }
    // Gauges count from 1, so callers must pass 1 to 8; gauge 8 lands in positions[7].
    void SetGaugePosition(int gauge, double position) override { positions[gauge - 1] = position; }
    double GaugePosition(int gauge) override { return positions[gauge - 1]; }
    void SetValueLabel(int, const std::string& caption) override { texts.push_back(caption); }
    void SetLed(int, bool) override {}
    void SetRocker(int, bool) override {}
};

// After the header come eight big-endian floats (0x3F800000 is 1.0, 0x41480000 is 12.5), eight
// two-byte words and the CRC. Changing any earlier byte means recomputing the last two.
rtu::ByteString WorkedReply() {
    const unsigned char bytes[] = {
        0x01, 0x03, 0x30, 0x3F, 0x80, 0x00, 0x00, 0x41, 0x48, 0x00, 0x00, 0x3D, 0xCC, 0xCC, 0xCD,
        0x40, 0x82, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xA2, 0x95};
    // The explicit size keeps the zero bytes; built from the pointer alone, the string would end
    // at the first one.
    return rtu::ByteString(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void BM_DecodeStatusReply(benchmark::State& state) {
    const rtu::ByteString reply = WorkedReply();
    KeepingTargets targets;
    for (auto _ : state) {
        // Without this the texts would pile up across iterations; clearing keeps the vector's
        // capacity for reuse.
        targets.texts.clear();
        rtu::DecodeStatusReply(reply, targets, ".");
        benchmark::DoNotOptimize(targets.texts.data());
    }
}
BENCHMARK(BM_DecodeStatusReply);

void BM_DecodeFailedCheck(benchmark::State& state) {
    rtu::ByteString reply = WorkedReply();
    // Was 0x00, inside the first float; the length stays 53 but the trailing CRC no longer
    // matches.
    reply[5] = 0x7F;
    KeepingTargets targets;
    for (auto _ : state) {
        targets.texts.clear();
        rtu::DecodeStatusReply(reply, targets, ".");
        benchmark::DoNotOptimize(targets.texts.data());
    }
}
BENCHMARK(BM_DecodeFailedCheck);

} // namespace
