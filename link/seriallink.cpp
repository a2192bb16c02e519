#include "link/seriallink.h"

#include "link/portsettings.h"
#include "link/wiretime.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/statusreply.h"
#include "protocol/statusvalues.h"

#include <algorithm>
#include <thread>

namespace rtu {

namespace {

constexpr const char* kSentMark = " 发送：";
constexpr const char* kReceivedMark = " 接收：";
constexpr const char* kOpenedStatus = "打开成功,BaudRate=";
constexpr const char* kParametersStatus = ",参数=";
constexpr const char* kOpenFailedStatus = "打开失败";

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

void SerialLink::SendFrame(const ByteString& frame) {
    try {
        m_port.SendString(frame); // whether every byte went out is not looked at
    } catch (const EDeviceError& error) {
        ReportIfLost(error);
        throw;
    }
    m_host.AppendLogLine(m_host.TimeStamp() + kSentMark + StrToHexText(frame));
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
    std::this_thread::sleep_for(kModeSwitchPause); // the module needs it before the next frame
    m_host.ProcessPendingEvents();
}

void SerialLink::OpenPort(const std::string& portName, const std::string& baudText,
                          const std::string& formatText) {
    m_linkMode = kLinkModeUndetermined;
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
        return;
    }
    ByteString block;
    try {
        block = CollectBlock();
    } catch (const EDeviceError& error) {
        ReportIfLost(error);
        throw;
    }
    if (HasVisibleByte(block)) {
        m_host.AppendLogLine(m_host.TimeStamp() + kReceivedMark + StrToHexText(block));
    }
    if (block.size() > kLongestUndecodedBlock) {
        DecodeStatusReply(block, targets, m_host.DecimalSeparator());
        // Interim feed until the exchange bookkeeping lands: every decoded block counts as a
        // read-all exchange.
        ExchangeRecord record;
        record.values = ParseStatusValues(block);
        record.outcome = record.values        ? ExchangeOutcome::Answered
                         : HasValidCrc(block) ? ExchangeOutcome::OtherAnswer
                                              : ExchangeOutcome::CrcFailure;
        record.endedAt = std::chrono::system_clock::now();
        m_host.ExchangeEnded(record);
    }
}

ByteString SerialLink::CollectBlock() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ByteString block = m_port.ReadString();
    if (block.empty()) {
        return block;
    }
    std::this_thread::sleep_for(kSecondReadPause);
    ByteString piece = m_port.ReadString();
    block += piece;
    // At 4800 baud and below a status reply outlasts the 60 ms: keep reading while the line is
    // still delivering, so that one answer stays one block.
    const auto deadline = start + kLongestCollection;
    const auto pause = FollowUpReadPause();
    while (!piece.empty()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        piece = m_port.ReadString();
        block += piece;
    }
    return block;
}

void SerialLink::ReportIfLost(const EDeviceError& error) {
    if (error.DeviceLost()) {
        m_host.SetPortStatus(m_port.DeviceName + kPortLostStatus);
    }
}

} // namespace rtu
