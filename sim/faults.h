#pragma once

#include "protocol/bytes.h"
#include "sim/linetiming.h"

#include <chrono>
#include <string>
#include <vector>

namespace rtu::sim {

// Faults put on the module's replies, to see how the tool copes with a poor line.
struct FaultSettings {
    bool drop = false;                       // no reply at all
    bool badCrc = false;                     // the reply's CRC low byte inverted
    std::chrono::milliseconds late{0};       // reply starts this much later
    std::chrono::milliseconds splitPause{0}; // pause between the reply's two halves
    bool byteByByte = false;                 // one byte per character time
    int exceptionCode = 0;                   // 1..255: a Modbus exception in place of the reply
    int answerAs = 0;                        // 1..247: the reply from this address, CRC good
    long every = 1;                          // the faults hit every n-th reply only
    long from = 1;                           // the first reply the faults may hit (1-based)
    long count = 0;                          // how many replies from there; 0: all

    bool Any() const {
        return drop || badCrc || late.count() > 0 || splitPause.count() > 0 || byteByByte ||
               exceptionCode != 0 || answerAs != 0;
    }
};

// One write of a reply, after a pause.
struct DeliveryStep {
    Micros pauseBefore{0};
    ByteString bytes;
};

struct Delivery {
    std::vector<DeliveryStep> steps; // empty: the reply is dropped
    std::string note;                // the faults applied, for --verbose; empty when none
};

// How reply number `replyNumber` (1-based) goes on the line.
Delivery PlanDelivery(const ByteString& reply, long replyNumber, const FaultSettings& faults,
                      const LineTiming& timing);

} // namespace rtu::sim
