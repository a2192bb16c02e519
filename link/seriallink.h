#pragma once

#include "link/exchangetracker.h"
#include "link/linepacing.h"
#include "link/linkclock.h"
#include "link/linkhost.h"
#include "link/linkstatistics.h"
#include "link/serialcomm.h"
#include "protocol/bytes.h"
#include "protocol/frames.h"
#include "protocol/statustargets.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rtu {

enum : int { kLinkModeUndetermined = -1, kLinkModeLocal = 0, kLinkModeDataCenter = 1 };

inline constexpr auto kSecondReadPause = std::chrono::milliseconds(60);
// Reads after the second one, while bytes keep coming: at least this pause, and the whole
// collection of one tick stops after kLongestCollection, or later on a line too slow to bring a
// whole status reply in that time (see CollectionCap).
inline constexpr auto kMinFollowUpReadPause = std::chrono::milliseconds(20);
inline constexpr auto kLongestCollection = std::chrono::milliseconds(1000);

// The port status after the device has gone away, following the port name: "ttyUSB0已断开".
inline constexpr const char* kPortLostStatus = "已断开";

// The send path, the module's link mode, opening the port and the receive poll: the logic of the
// window's open button and receive timer, kept free of widgets.
class SerialLink {
public:
    SerialLink(SerialComm& port, LinkHost& host) : m_port(port), m_host(host) {}
    // Reads the time and waits on `clock` in place of the steady clock.
    SerialLink(SerialComm& port, LinkHost& host, LinkClock& clock)
        : m_port(port), m_host(host), m_clock(clock) {}
    // A copy would wait on the original's clock.
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    int LinkMode() const { return m_linkMode; }
    void ResetLinkMode() { m_linkMode = kLinkModeUndetermined; }

    // Writes the frame, then logs its sent line. Errors of the port pass through (a lost device
    // is handled as in PollReceive).
    void SendFrame(const ByteString& frame);
    void SwitchToLocalMode();
    void SwitchToDataCenterMode();

    // The two requests the module answers. Each is sent as by SendFrame and then followed until
    // its answer comes or its deadline passes: the host hears ExchangeStarted, later
    // ExchangeEnded. The relay command does not switch the link mode itself.
    void SendReadAll(std::int32_t slaveAddress);
    void SendRelayCommand(std::int32_t slaveAddress, int relay, RelayState state);

    // Since the port was last opened; ResetStatistics zeroes the counts but not the health.
    const LinkStatistics& Statistics() const { return m_statistics; }
    const LinkHealth& Health() const { return m_health; }
    void ResetStatistics() { m_statistics = {}; }

    // The open button: (re)opens the port with the operator's three texts and reports the
    // outcome through the host's port status. Waiting exchanges, statistics and health start
    // afresh.
    void OpenPort(const std::string& portName, const std::string& baudText,
                  const std::string& formatText);

    // One tick of the receive poll: collect, log, decode blocks longer than ten bytes, then end
    // the exchanges the block answers and those past their deadline. A read error passes on; if
    // the device has gone away the port is closed first and the status panel says so, and later
    // ticks only end overdue exchanges until the next open.
    void PollReceive(StatusTargets& targets);

    // True while the last read-all exchange can still be on the wire: the automatic reading
    // waits for the next tick (the operator's own read does not).
    bool LineBusy() const;

    // How long one tick may go on collecting at the port's current line settings.
    std::chrono::milliseconds CollectionCap() const;

private:
    // The pause between follow-up reads at the port's current line settings.
    std::chrono::milliseconds FollowUpReadPause() const;
    void SwitchMode(int mode, const ByteString& frame);
    void SendRequest(ExchangeKind kind, const ByteString& frame);
    void Report(const std::vector<ExchangeRecord>& ended);
    ByteString CollectBlock();
    // A lost device: the port is already closed; say so in the status panel, end what waits for
    // an answer and mark the health lost.
    void ReportIfLost(const EDeviceError& error);

    SerialComm& m_port;
    LinkHost& m_host;
    SteadyLinkClock m_steadyClock;
    LinkClock& m_clock = m_steadyClock;
    int m_linkMode = kLinkModeUndetermined;
    bool m_unsentFrameTold = false; // since the port was opened
    ExchangeTracker m_exchanges;
    LinkStatistics m_statistics;
    LinkHealth m_health;
    LinePacing m_pacing{m_exchanges};
};

} // namespace rtu
