// Feeds arbitrary blocks to the decoder. Half of the inputs get a correct CRC appended so the
// fuzzer reaches the decoding itself and not only the check.
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CheckingTargets : public rtu::StatusTargets {
public:
    int lines = 0;
    double positions[8] = {};

    void AppendLogLine(const std::string& line) override {
        ++lines;
        if (line.empty()) {
            std::abort();
        }
    }
    void SetListValue(int row, const std::string&) override { CheckIndex(row, 1, 18); }
    void SetGaugePosition(int gauge, double position) override {
        CheckIndex(gauge, 1, 8);
        if (std::isnan(position)) {
            std::abort(); // a NaN must never reach a gauge
        }
        positions[gauge - 1] = std::fmin(20.0, std::fmax(0.0, position));
    }
    double GaugePosition(int gauge) override {
        CheckIndex(gauge, 1, 8);
        return positions[gauge - 1];
    }
    void SetValueLabel(int gauge, const std::string&) override { CheckIndex(gauge, 1, 8); }
    void SetLed(int led, bool) override { CheckIndex(led, 1, 4); }
    void SetRocker(int rocker, bool) override { CheckIndex(rocker, 1, 4); }

private:
    static void CheckIndex(int value, int low, int high) {
        if (value < low || value > high) {
            std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool appendCrc = (data[0] & 1u) != 0;
    rtu::ByteString block(reinterpret_cast<const char*>(data + 1), size - 1);
    if (appendCrc) {
        block += rtu::ModbusCRC(block);
    }
    CheckingTargets targets;
    rtu::DecodeStatusReply(block, targets, ",");
    // Either the one failure line, nothing (a short block), or the sixteen value lines.
    if (targets.lines != 1 && targets.lines != 0 && targets.lines != 16) {
        std::abort();
    }
    return 0;
}
