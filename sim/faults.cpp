/*
 * Plans how one reply goes on the line, as a list of pauses and writes that the caller carries
 * out. The faults apply in a fixed order: drop, changes to the bytes, then changes to the timing.
 * A reply that is not hit goes out whole in one step without a pause.
 */
#include "sim/faults.h"

#include "protocol/answermatch.h"
#include "protocol/modbuscrc.h"

namespace rtu::sim {

Delivery PlanDelivery(const ByteString& reply, long replyNumber, const FaultSettings& faults,
                      const LineTiming& timing) {
    Delivery delivery;
    // With from 3 and count 2, replies 3 and 4 are in the window.
    const bool inWindow = replyNumber >= faults.from &&
                          (faults.count <= 0 || replyNumber < faults.from + faults.count);
    // `every` is tested before the remainder to avoid dividing by zero. It counts from reply 1,
    // not from `from`: every 2 and from 3 hits 4, 6, 8.
    const bool hit =
        faults.Any() && faults.every > 0 && replyNumber % faults.every == 0 && inWindow;
    if (!hit || reply.empty()) {
        delivery.steps.push_back({Micros(0), reply});
        return delivery;
    }
    auto noted = [&delivery](const std::string& what) {
        delivery.note += delivery.note.empty() ? what : ", " + what;
    };
    if (faults.drop) {
        noted("dropped");
        return delivery;
    }
    ByteString bytes = reply;
    if (faults.exceptionCode != 0 && bytes.size() >= 2) {
        // The module refuses the request it was answering: address, function | 80, code.
        bytes = bytes.substr(0, 2) + static_cast<char>(faults.exceptionCode);
        // The bit must be set before the CRC is computed over the three bytes; function 03 becomes
        // 83 hex.
        bytes[1] = static_cast<char>(ByteAt(bytes, 1) | kExceptionBit);
        bytes += ModbusCRC(bytes);
        noted("exception " + std::to_string(faults.exceptionCode));
    }
    if (faults.answerAs != 0 && bytes.size() >= 3) {
        // Drops the old address and the two CRC bytes: of 8 bytes, the middle 5 are kept. An
        // exception built above is readdressed in the same way.
        bytes = static_cast<char>(faults.answerAs) + bytes.substr(1, bytes.size() - 3);
        bytes += ModbusCRC(bytes);
        noted("answered as address " + std::to_string(faults.answerAs));
    }
    // Comes after the other byte changes, since each of them computes a good CRC anew.
    if (faults.badCrc && bytes.size() >= 2) {
        bytes[bytes.size() - 2] = static_cast<char>(~bytes[bytes.size() - 2]);
        noted("bad CRC");
    }
    Micros pause = faults.late;
    if (faults.late.count() > 0) {
        noted("late " + std::to_string(faults.late.count()) + " ms");
    }
    std::vector<ByteString> parts{bytes};
    if (faults.splitPause.count() > 0 && bytes.size() >= 2) {
        // An odd length puts the extra byte in the second half: 7 bytes split into 3 and 4.
        parts = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
        noted("split, " + std::to_string(faults.splitPause.count()) + " ms pause");
    }
    if (faults.byteByByte) {
        noted("byte by byte at " + std::to_string(timing.baud) + " baud");
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (p > 0) {
            pause = faults.splitPause;
        }
        if (!faults.byteByByte) {
            delivery.steps.push_back({pause, parts[p]});
            continue;
        }
        for (std::size_t i = 0; i < parts[p].size(); ++i) {
            // The late or split pause stands before a part's first byte only; the others follow
            // one character time apart.
            delivery.steps.push_back({i == 0 ? pause : timing.CharTime(), parts[p].substr(i, 1)});
        }
    }
    return delivery;
}

} // namespace rtu::sim
