#pragma once

#include "protocol/bytes.h"
#include "sim/fixture.h"
#include "sim/livesignals.h"
#include "sim/registerbank.h"

#include <cstdint>
#include <string>

namespace rtu::sim {

// The module's link: local Modbus, or transparent to the data centre.
enum class LinkMode { Local, DataCentre };

// The exception codes the module answers with; the function codes are protocol/answermatch.h's.
namespace modbus {
inline constexpr unsigned char kIllegalFunction = 0x01;
inline constexpr unsigned char kIllegalDataAddress = 0x02;
inline constexpr unsigned char kIllegalDataValue = 0x03;
} // namespace modbus

struct ModuleCounters {
    long reads = 0;        // function 3 answered
    long relayWrites = 0;  // function 16 answered or broadcast
    long exceptions = 0;   // exception answers
    long otherAddress = 0; // good frames for another slave: silence
    long badFrames = 0;    // too short or CRC wrong: silence
    long modeSwitches = 0; // either mode-switch frame
    long dataCentreTexts = 0;
    long dataCentreBytes = 0;
};

// What the module does with one request. An empty reply is silence.
struct Answer {
    ByteString reply;
    std::string summary; // one line for --verbose; empty when the frame was ignored
};

// The KTW5093's slave logic, free of any I/O: one framed request in, the answer out.
class VirtualModule {
public:
    VirtualModule(int slaveAddress, LiveSignals field,
                  const std::array<std::uint16_t, kRelays>& initialRelays = {});

    // `at` is the time since the module started; it drives the live signals.
    Answer Handle(const ByteString& frame, Seconds at);

    int SlaveAddress() const { return m_address; }
    LinkMode Mode() const { return m_mode; }
    const ModuleCounters& Counters() const { return m_counters; }
    const RegisterBank& Registers() const { return m_registers; }

    // The fixture's loop-backs and the bad module's faults (none by default).
    void SetFixture(const FixtureSettings& fixture);

private:
    Answer HandleModbus(const ByteString& frame, Seconds at);
    Answer ReadRegisters(const ByteString& frame, Seconds at);
    Answer WriteRelays(const ByteString& frame);
    Answer Exception(unsigned char function, unsigned char code);
    void Refresh(Seconds at);
    void ApplyLoopbacks();

    int m_address = 1;
    LiveSignals m_signals;
    RegisterBank m_registers;
    LinkMode m_mode = LinkMode::Local;
    ModuleCounters m_counters;
    FixtureSettings m_fixture;
};

} // namespace rtu::sim
