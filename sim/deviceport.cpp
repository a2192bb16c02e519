/*
 * Puts the module on a real serial device: the constructor opens the line or throws, and Receive
 * turns the serial layer's immediate reads into a wait with a time limit.
 */
#include "sim/deviceport.h"

#include <stdexcept>
#include <thread>

namespace rtu::sim {
namespace {
// The serial layer returns at once with what is queued; look again this often.
constexpr auto kPollStep = std::chrono::microseconds(500);
} // namespace

DevicePort::DevicePort(const std::string& deviceName, int baud, const TDataControl& dataControl) {
    m_comm.DeviceName = deviceName;
    m_comm.SetBaudRate(TBaudRate::brCustom);
    m_comm.BaudValue = baud;
    m_comm.DataControl = dataControl;
    m_comm.Open();
    if (!m_comm.Connected()) {
        throw std::runtime_error("cannot open " + deviceName);
    }
}

ByteString DevicePort::Receive(std::chrono::microseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        ByteString bytes = m_comm.ReadString();
        // The read comes before the clock check, so even a wait of zero polls the device once; an
        // empty result means the time ran out.
        if (!bytes.empty() || std::chrono::steady_clock::now() >= until) {
            return bytes;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

void DevicePort::Send(const ByteString& bytes) {
    m_comm.SendString(bytes);
}

} // namespace rtu::sim
