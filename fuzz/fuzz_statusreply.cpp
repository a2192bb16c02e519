// The status reply decoder, given any block. Half of the inputs get a correct CRC appended so
// that the fuzzer reaches the decoding itself and not only the check.
//
// Properties:
// - the decoder gives the one check-failure line, nothing (a short block with a good CRC), or
//   the sixteen value lines;
// - it addresses only list rows, gauges, LEDs and rocker switches that exist, and never puts a
//   NaN on a gauge.
#include "protocol/modbuscrc.h"
#include "protocol/statusreply.h"
#include "support/checkingtargets.h"
#include "support/require.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool appendCrc = (data[0] & 1u) != 0;
    rtu::ByteString block(reinterpret_cast<const char*>(data + 1), size - 1);
    if (appendCrc) {
        block += rtu::ModbusCRC(block);
    }
    fuzz::CheckingTargets targets;
    rtu::DecodeStatusReply(block, targets, ",");
    fuzz::Require(targets.lines == 0 || targets.lines == 1 || targets.lines == 16,
                  "a block gives the check-failure line, nothing, or the sixteen value lines");
    return 0;
}
