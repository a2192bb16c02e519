#pragma once

#include "protocol/bytes.h"
#include "sim/busoptions.h"

#include <chrono>
#include <string>

namespace rtu::sim {

// The line the module serves on: its own pseudo-terminal or an existing serial device.
class SimPort {
public:
    virtual ~SimPort() = default;
    // Waits up to `wait` for bytes and returns what is queued (empty after the wait). Throws
    // rtu::EDeviceError when the line has gone away.
    virtual ByteString Receive(std::chrono::microseconds wait) = 0;
    virtual void Send(const ByteString& bytes) = 0;
    // What to open on the other side, for the start-up line.
    virtual std::string Describe() const = 0;
    // Whether the other end has set the line to `setting`, as far as the port can tell; true
    // where it cannot (a serial device is at the setting it was opened with).
    virtual bool PeerSetTo(const LineSetting& /*setting*/) const { return true; }
};

} // namespace rtu::sim
