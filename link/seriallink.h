#pragma once

#include "link/linkhost.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"
#include "protocol/statustargets.h"

#include <chrono>
#include <string>

namespace rtu {

enum : int { kLinkModeUndetermined = -1, kLinkModeLocal = 0, kLinkModeDataCenter = 1 };

inline constexpr auto kModeSwitchPause = std::chrono::milliseconds(500);
inline constexpr auto kSecondReadPause = std::chrono::milliseconds(60);

// The send path, the module's link mode, opening the port and the receive poll: the logic of the
// window's open button and receive timer, kept free of widgets.
class SerialLink {
public:
    SerialLink(SerialComm& port, LinkHost& host) : m_port(port), m_host(host) {}

    int LinkMode() const { return m_linkMode; }
    void ResetLinkMode() { m_linkMode = kLinkModeUndetermined; }

    // Writes the frame, then logs its sent line. Errors of the port pass through.
    void SendFrame(const ByteString& frame);
    void SwitchToLocalMode();
    void SwitchToDataCenterMode();

    // The open button: (re)opens the port with the operator's three texts and reports the
    // outcome through the host's port status.
    void OpenPort(const std::string& portName, const std::string& baudText,
                  const std::string& formatText);

    // One tick of the receive poll: collect, log, decode blocks longer than ten bytes.
    void PollReceive(StatusTargets& targets);

    SerialComm& Port() { return m_port; }

private:
    SerialComm& m_port;
    LinkHost& m_host;
    int m_linkMode = kLinkModeUndetermined;
};

} // namespace rtu
