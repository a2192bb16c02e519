#pragma once

#include "link/serialcomm.h"
#include "sim/linetiming.h"
#include "sim/simport.h"

#include <string>

namespace rtu::sim {

// An existing serial device (a USB adapter cabled to the tool's, one end of a virtual pair),
// through the project's serial layer.
class DevicePort : public SimPort {
public:
    // Opens the device with the line settings; throws rtu::EDeviceError or std::runtime_error.
    DevicePort(const std::string& deviceName, int baud, const TDataControl& dataControl);

    ByteString Receive(std::chrono::microseconds wait) override;
    void Send(const ByteString& bytes) override;
    std::string Describe() const override { return m_comm.DeviceName; }

private:
    SerialComm m_comm;
};

} // namespace rtu::sim
