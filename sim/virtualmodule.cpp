/*
 * Answers request frames as a Modbus slave with analog inputs, digital inputs and relays held in
 * one register bank. Handle deals with the mode frames first, then swallows everything in data
 * centre mode, and passes the rest to HandleModbus, which checks CRC and address before choosing a
 * read, a write or an exception. Reads sample the live signals at the given time, so register
 * values move only when a request asks for them. The fixture's loop-backs are laid over the
 * sampled inputs, which is why each change of signals, relays or fixture ends in ApplyLoopbacks.
 */
#include "sim/virtualmodule.h"

#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"

#include <string>

namespace rtu::sim {
namespace {

constexpr std::size_t kReadRequestLength = 8;
constexpr std::size_t kWriteHeaderLength = 7; // address .. byte count
constexpr int kMaxReadCount = 125;            // Modbus limits per request
constexpr int kMaxWriteCount = 123;

// High byte first, as Modbus sends registers: 0x01 0x2C gives 300. Callers check the frame's
// length before reading from it.
int Word(const ByteString& s, std::size_t at) {
    return (ByteAt(s, at) << 8) | ByteAt(s, at + 1);
}

void AppendWord(ByteString& s, int value) {
    s += static_cast<char>((value >> 8) & 0xFF);
    s += static_cast<char>(value & 0xFF);
}

ByteString WithCrc(ByteString body) {
    body += ModbusCRC(body);
    return body;
}

} // namespace

VirtualModule::VirtualModule(int slaveAddress, LiveSignals field,
                             const std::array<std::uint16_t, kRelays>& initialRelays)
    : m_address(slaveAddress), m_signals(std::move(field)) {
    for (int relay = 1; relay <= kRelays; ++relay) {
        m_registers.SetRelay(relay, initialRelays[static_cast<std::size_t>(relay - 1)]);
    }
    // Runs after the relays are set, so that looped inputs would follow their initial states;
    // registers are filled before the first request.
    Refresh(Seconds{0});
}

// Overwrites every analog and digital input with one sample. The loop-backs have to come last, or
// the sampled value would replace the relay's state on a looped input.
void VirtualModule::Refresh(Seconds at) {
    const SignalSample sample = m_signals.Sample(at);
    for (int ch = 0; ch < kAnalogInputs; ++ch) {
        m_registers.SetAnalog(ch, sample.analog[static_cast<std::size_t>(ch)]);
    }
    for (int i = 0; i < kDigitalInputs; ++i) {
        m_registers.SetInput(i, sample.inputs[static_cast<std::size_t>(i)]);
    }
    ApplyLoopbacks();
}

void VirtualModule::SetFixture(const FixtureSettings& fixture) {
    m_fixture = fixture;
    ApplyLoopbacks();
}

void VirtualModule::ApplyLoopbacks() {
    for (int i = 0; i < kDigitalInputs; ++i) {
        const auto& relay = m_fixture.loopback[static_cast<std::size_t>(i)];
        // A looped input reads 1 only when its relay register holds exactly 1; another value
        // written there reads as 0. The broken input is passed over and keeps what the signals
        // gave it.
        if (relay && i != m_fixture.brokenInput) {
            m_registers.SetInput(i, m_registers.Relay(*relay) == 1 ? 1 : 0);
        }
    }
}

Answer VirtualModule::Handle(const ByteString& frame, Seconds at) {
    // The mode frames are the module's own and are recognised in either mode; it does not
    // answer them.
    if (frame == LocalModeFrame() || frame == DataCenterModeFrame()) {
        m_mode = frame == LocalModeFrame() ? LinkMode::Local : LinkMode::DataCentre;
        ++m_counters.modeSwitches;
        if (m_mode == LinkMode::Local) {
            // Called for each local mode frame, even when the module is in local mode already,
            // since the frame and not the change of mode marks a new module.
            m_signals.ModuleBegins(); // every check begins so
        }
        return {{}, m_mode == LinkMode::Local ? "mode: local" : "mode: data centre"};
    }
    if (m_mode == LinkMode::DataCentre) {
        // Transparent: everything else goes to the data centre, Modbus requests included.
        ++m_counters.dataCentreTexts;
        m_counters.dataCentreBytes += static_cast<long>(frame.size());
        return {{}, "data centre text: " + std::to_string(frame.size()) + " bytes"};
    }
    return HandleModbus(frame, at);
}

Answer VirtualModule::HandleModbus(const ByteString& frame, Seconds at) {
    // The CRC taken over a whole frame, its own CRC bytes included, comes to 0 when the frame is
    // intact.
    if (frame.size() < kShortestFrame || ModbusCRC16(frame) != 0) {
        ++m_counters.badFrames;
        return {};
    }
    const int address = ByteAt(frame, 0);
    if (address != m_address && address != kBroadcastAddress) {
        ++m_counters.otherAddress;
        return {};
    }
    Answer answer;
    switch (ByteAt(frame, 1)) {
    case kReadRegistersFunction:
        answer = ReadRegisters(frame, at);
        break;
    case kWriteRegistersFunction:
        answer = WriteRelays(frame);
        break;
    default:
        answer = Exception(ByteAt(frame, 1), modbus::kIllegalFunction);
        break;
    }
    if (address == kBroadcastAddress) {
        // A broadcast is acted on (writes) but never answered.
        answer.reply.clear();
    }
    return answer;
}

Answer VirtualModule::ReadRegisters(const ByteString& frame, Seconds at) {
    // The length is settled before any field is read from the frame.
    if (frame.size() != kReadRequestLength) {
        return Exception(kReadRegistersFunction, modbus::kIllegalDataValue);
    }
    const int first = Word(frame, 2);
    const int count = Word(frame, 4);
    if (count < 1 || count > kMaxReadCount) {
        return Exception(kReadRegistersFunction, modbus::kIllegalDataValue);
    }
    // The sum is an int, so a start near 65535 cannot wrap round into the valid range.
    if (first + count > kRegisterCount) {
        return Exception(kReadRegistersFunction, modbus::kIllegalDataAddress);
    }
    // Sampled once per request, so that all registers in one answer belong to the same moment.
    Refresh(at);
    ByteString body;
    body += static_cast<char>(m_address);
    body += static_cast<char>(kReadRegistersFunction);
    // The count limit keeps this within one byte: 125 registers make 250 bytes.
    body += static_cast<char>(2 * count);
    for (int reg = first; reg < first + count; ++reg) {
        AppendWord(body, m_registers.Get(reg));
    }
    ++m_counters.reads;
    return {WithCrc(body),
            "read " + std::to_string(first) + ".." + std::to_string(first + count - 1)};
}

Answer VirtualModule::WriteRelays(const ByteString& frame) {
    if (frame.size() < kWriteHeaderLength + 2) {
        return Exception(kWriteRegistersFunction, modbus::kIllegalDataValue);
    }
    const int first = Word(frame, 2);
    const int count = Word(frame, 4);
    const int byteCount = ByteAt(frame, 6);
    // Count, byte count and frame length must agree: 2 registers need a byte count of 4 and a
    // frame of 7 + 4 + 2 = 13 bytes.
    if (count < 1 || count > kMaxWriteCount || byteCount != 2 * count ||
        frame.size() != kWriteHeaderLength + static_cast<std::size_t>(byteCount) + 2) {
        return Exception(kWriteRegistersFunction, modbus::kIllegalDataValue);
    }
    // Only the relay registers can be written; the inputs are the field's.
    if (first < kFirstRelayRegister || first + count > kRegisterCount) {
        return Exception(kWriteRegistersFunction, modbus::kIllegalDataAddress);
    }
    std::string summary = "write";
    for (int i = 0; i < count; ++i) {
        const int value = Word(frame, kWriteHeaderLength + 2 * static_cast<std::size_t>(i));
        // Relays are numbered from 1, so the first relay register is DO1. A stuck relay keeps its
        // old value while the answer and the summary read as for any other write; only reading
        // back shows it.
        if (first + i - kFirstRelayRegister + 1 != m_fixture.stuckRelay) {
            m_registers.Set(first + i, static_cast<std::uint16_t>(value));
        }
        summary += " DO" + std::to_string(first + i - kFirstRelayRegister + 1) + "=" +
                   std::to_string(value);
    }
    ++m_counters.relayWrites;
    ApplyLoopbacks();
    ByteString body = frame.substr(0, 6); // the standard answer echoes address .. count
    body[0] = static_cast<char>(m_address);
    return {WithCrc(body), summary};
}

// Builds the error answer: the function code with its top bit set, then the reason, so a refused
// function 3 comes back as 0x83.
Answer VirtualModule::Exception(unsigned char function, unsigned char code) {
    ++m_counters.exceptions;
    ByteString body;
    body += static_cast<char>(m_address);
    body += static_cast<char>(function | kExceptionBit);
    body += static_cast<char>(code);
    return {WithCrc(body),
            "exception " + std::to_string(code) + " to function " + std::to_string(function)};
}

} // namespace rtu::sim
