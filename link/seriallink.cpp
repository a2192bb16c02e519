#include "link/seriallink.h"

#include "link/portsettings.h"
#include "link/wiretime.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/statusreply.h"
#include "protocol/statusvalues.h"

#include <algorithm>

namespace rtu {

namespace {

constexpr const char* kSentMark = " 发送：";
constexpr const char* kReceivedMark = " 接收：";
constexpr const char* kOpenedStatus = "打开成功,BaudRate=";
constexpr const char* kParametersStatus = ",参数=";
constexpr const char* kOpenFailedStatus = "打开失败";
constexpr const char* kUnsentFrameLine = " 链路模式帧不经 Modbus TCP 发送（网关只转发 Modbus 帧）";

// Blocks of this length or less (the 8-byte answer to a relay command) are only logged.
constexpr std::size_t kLongestUndecodedBlock = 10;

bool HasVisibleByte(const ByteString& block) {
    return std::any_of(block.begin(), block.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 32; });
}

} // namespace

std::chrono::milliseconds SerialLink::FollowUpReadPause() const {
    // Modbus RTU ends a frame with 3.5 character times of silence; a line still busy after that
    // pause belongs to the same answer.
    const auto silence = std::chrono::ceil<std::chrono::milliseconds>(
        WireTime(m_port.LineRate(), m_port.DataControl).FrameSilence());
    return std::max(kMinFollowUpReadPause, silence);
}

std::chrono::milliseconds SerialLink::CollectionCap() const {
    // A whole status reply at line speed, with a quarter more and a frame silence for a module or
    // an adapter that does not send every character back to back. 300 baud needs 2.3 s.
    const WireTime wire(m_port.LineRate(), m_port.DataControl);
    const auto reply = wire.Bytes(kStatusReplyLength);
    const auto cap =
        std::chrono::ceil<std::chrono::milliseconds>(reply + reply / 4 + wire.FrameSilence());
    return std::max(kLongestCollection, cap);
}

void SerialLink::SendFrame(const ByteString& frame) {
    try {
        m_port.SendString(frame); // whether every byte went out is not looked at
    } catch (const EDeviceError& error) {
        ReportIfLost(error);
        throw;
    }
    const ByteString& wire = m_port.WireSent();
    if (wire.empty() && !frame.empty()) {
        // A transport without a form for the frame (the link-mode frames over Modbus TCP).
        if (!m_unsentFrameTold) {
            m_unsentFrameTold = true;
            m_host.AppendLogLine(m_host.TimeStamp() + kUnsentFrameLine);
        }
        return;
    }
    m_host.AppendLogLine(m_host.TimeStamp() + kSentMark + StrToHexText(wire));
}

void SerialLink::SendReadAll(std::int32_t slaveAddress) {
    SendRequest(ExchangeKind::ReadAll, ReadAllRequest(slaveAddress));
}

void SerialLink::SendRelayCommand(std::int32_t slaveAddress, int relay, RelayState state) {
    SendRequest(ExchangeKind::RelayCommand, RelayCommand(slaveAddress, relay, state));
}

void SerialLink::SendRequest(ExchangeKind kind, const ByteString& frame) {
    SendFrame(frame);
    if (!ExpectsAnswer(frame)) {
        return;
    }
    // Taken after the write has returned: the request may still be leaving the port then, and
    // its own time on the line is part of the deadline.
    Report(m_exchanges.Sent(kind, frame, m_clock.Now(),
                            WireTime(m_port.LineRate(), m_port.DataControl)));
    ++m_statistics.sent;
    m_health.requestSent = true;
    m_host.ExchangeStarted(kind);
}

void SerialLink::Report(const std::vector<ExchangeRecord>& ended) {
    for (const ExchangeRecord& record : ended) {
        m_statistics.Count(record);
        m_health.Note(record);
        m_host.ExchangeEnded(record);
    }
}

bool SerialLink::LineBusy() const {
    return m_pacing.Busy(m_clock.Now());
}

void SerialLink::SwitchToLocalMode() {
    SwitchMode(kLinkModeLocal, LocalModeFrame());
}

void SerialLink::SwitchToDataCenterMode() {
    SwitchMode(kLinkModeDataCenter, DataCenterModeFrame());
}

void SerialLink::SwitchMode(int mode, const ByteString& frame) {
    if (m_linkMode == mode) {
        return;
    }
    // Set before sending: a switch whose send fails is not repeated until the next open.
    m_linkMode = mode;
    SendFrame(frame);
    if (m_port.WireSent().empty()) {
        return; // not sent (Modbus TCP): nothing switched, nothing to wait for
    }
    m_clock.Sleep(kModeSwitchPause); // the module needs it before the next frame
    m_host.ProcessPendingEvents();
}

void SerialLink::OpenPort(const std::string& portName, const std::string& baudText,
                          const std::string& formatText) {
    m_linkMode = kLinkModeUndetermined;
    m_exchanges.Clear();
    m_statistics = {};
    m_health = {};
    m_unsentFrameTold = false;
    if (m_port.Connected()) {
        m_port.Close();
    }
    try {
        m_port.DeviceName = portName;
        ApplyBaudRateText(m_port, baudText);
        ApplyCharacterFormatText(m_port.DataControl, formatText);
        m_port.Open();
        if (m_port.Connected()) {
            m_host.SetPortStatus(portName + kOpenedStatus + baudText + kParametersStatus +
                                 formatText);
            SwitchToLocalMode();
        } else {
            m_host.SetPortStatus(portName + kOpenFailedStatus);
        }
    } catch (...) {
        // The open button reports every failure in its status text and nowhere else.
        m_host.SetPortStatus(portName + kOpenFailedStatus);
    }
}

void SerialLink::PollReceive(StatusTargets& targets) {
    if (!m_port.Connected()) {
        Report(m_exchanges.Expire(m_clock.Now())); // a device gone answers nothing
        return;
    }
    const auto readAt = m_clock.Now();
    ByteString block;
    try {
        block = CollectBlock();
    } catch (const EDeviceError& error) {
        ReportIfLost(error);
        throw;
    }
    // The bytes as they came on the line or the connection (an MBAP answer over Modbus TCP).
    const ByteString wire = m_port.TakeWireReceived();
    if (HasVisibleByte(wire)) {
        m_host.AppendLogLine(m_host.TimeStamp() + kReceivedMark + StrToHexText(wire));
    }
    if (block.size() > kLongestUndecodedBlock) {
        DecodeStatusReply(block, targets, m_host.DecimalSeparator());
    }
    Report(m_exchanges.Received(block, readAt));
    Report(m_exchanges.Expire(m_clock.Now()));
}

ByteString SerialLink::CollectBlock() {
    using Clock = LinkClock::Clock;
    const auto start = m_clock.Now();
    ByteString block = m_port.ReadString();
    if (block.empty()) {
        return block;
    }
    m_clock.Sleep(kSecondReadPause);
    ByteString piece = m_port.ReadString();
    block += piece;
    // At 4800 baud and below a status reply outlasts the 60 ms: keep reading while the line is
    // still delivering, so that one answer stays one block. A line that never goes quiet (a
    // talkative device, noise at a wrong rate) ends the collection at the cap or once an input
    // buffer's worth has come, so the window goes on and the block stays small.
    const auto deadline = start + CollectionCap();
    const auto mostBytes = static_cast<std::size_t>(std::max(m_port.Buffers.InputSize, 1));
    const auto pause = FollowUpReadPause();
    while (!piece.empty() && block.size() < mostBytes) {
        const auto now = m_clock.Now();
        if (now >= deadline) {
            break;
        }
        m_clock.Sleep(std::min<Clock::duration>(pause, deadline - now));
        piece = m_port.ReadString();
        block += piece;
    }
    return block;
}

void SerialLink::ReportIfLost(const EDeviceError& error) {
    if (!error.DeviceLost()) {
        return;
    }
    m_host.SetPortStatus(m_port.DeviceName + kPortLostStatus);
    // Said now, before the error reaches the operator's error box: the light must not go on
    // saying the module answers while the box waits for OK. Nothing waiting will be answered.
    m_health.deviceLost = true;
    Report(m_exchanges.Expire(ExchangeTracker::Clock::time_point::max()));
    m_host.HealthChanged();
}

} // namespace rtu
