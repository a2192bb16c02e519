// The virtual module's side of the line: requests framed by the line's silence, the slave logic's
// answer to each frame, and the faults put on the replies. The input is a script of requests
// (well formed, damaged, for other slaves, the mode frames) and noise arriving at chosen times,
// the module's address, a stuck relay and the fault settings.
//
// Properties:
// - framing loses and invents nothing: the frames taken are the bytes fed, in order; a frame
//   is given only once the line has been silent for the frame silence, and then at once;
// - every frame counts once in the module's counters, under one heading;
// - an answer is silence or a good-CRC frame from the module's own address: the read
//   registers, the write's standard echo, or an exception 01..03 to the request's function;
//   broadcasts, other slaves' frames, bad frames, mode frames and data-centre text get silence;
// - only an answered (or broadcast) write changes a relay, a stuck relay never changes, and
//   nothing changes the analog and digital inputs;
// - a faulted reply goes out as the fault says: nothing when dropped, otherwise the reply (or
//   the exception answer) with its CRC inverted when asked, byte by byte when asked, and the
//   replies outside the fault window untouched.
#include "protocol/frames.h"
#include "protocol/modbuscrc.h"
#include "sim/faults.h"
#include "sim/frameassembler.h"
#include "sim/virtualmodule.h"
#include "support/require.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace rtu::sim;
using fuzz::Require;
using rtu::kRelays;
using Clock = FrameAssembler::Clock;
using rtu::ByteAt;
using rtu::ByteString;

constexpr std::array<int, 4> kRates{9600, 1200, 115200, 19200};

int Word(const ByteString& s, std::size_t at) {
    return (ByteAt(s, at) << 8) | ByteAt(s, at + 1);
}

long Total(const ModuleCounters& c) {
    return c.reads + c.relayWrites + c.exceptions + c.otherAddress + c.badFrames + c.modeSwitches +
           c.dataCentreTexts;
}

FaultSettings Faults(FuzzedDataProvider& input) {
    FaultSettings f;
    f.drop = input.ConsumeBool();
    f.badCrc = input.ConsumeBool();
    f.late = std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 3));
    f.splitPause = std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 3));
    f.byteByByte = input.ConsumeBool();
    f.exceptionCode = input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 255) : 0;
    f.every = input.ConsumeIntegralInRange(1, 4);
    f.from = input.ConsumeIntegralInRange(1, 4);
    f.count = input.ConsumeIntegralInRange(0, 4);
    return f;
}

class Module {
public:
    explicit Module(FuzzedDataProvider& input)
        : m_input(input), m_address(input.ConsumeIntegralInRange(1, 247)),
          m_timing{kRates[input.ConsumeIntegralInRange<std::size_t>(0, 3)], 10},
          m_assembler(m_timing.FrameSilence()), m_module(m_address, StillField()),
          m_faults(Faults(input)) {
        FixtureSettings fixture;
        fixture.stuckRelay = input.ConsumeIntegralInRange(0, kRelays);
        m_module.SetFixture(fixture);
        m_stuck = fixture.stuckRelay;
        m_inputsAtStart = Inputs();
    }

    void Run() {
        while (m_input.remaining_bytes() > 0) {
            switch (m_input.ConsumeIntegralInRange(0, 4)) {
            case 0:
                Feed(m_input.ConsumeBytesAsString(m_input.ConsumeIntegralInRange(1, 40)));
                break;
            case 1:
            case 2:
                Feed(Request());
                break;
            case 3:
                Feed(m_input.ConsumeBool() ? rtu::LocalModeFrame() : rtu::DataCenterModeFrame());
                break;
            default:
                Wait();
                break;
            }
        }
        m_now += m_timing.FrameSilence();
        Take();
        Require(m_taken == m_fed, "framing loses and invents nothing");
    }

private:
    static LiveSignals StillField() {
        SignalSettings still;
        still.still = true;
        return LiveSignals(still);
    }

    std::array<std::uint16_t, kRegisterCount - 4> Inputs() const {
        std::array<std::uint16_t, kRegisterCount - 4> inputs{};
        for (int reg = 0; reg < kFirstRelayRegister; ++reg) {
            inputs[static_cast<std::size_t>(reg)] = m_module.Registers().Get(reg);
        }
        return inputs;
    }

    // A Modbus request as a master would build it, often for this module, sometimes damaged.
    ByteString Request() {
        const int addressChoice = m_input.ConsumeIntegralInRange(0, 3);
        const int address = addressChoice == 0   ? 0
                            : addressChoice == 1 ? m_input.ConsumeIntegral<std::uint8_t>()
                                                 : m_address;
        const int function = m_input.ConsumeBool()   ? 0x03
                             : m_input.ConsumeBool() ? 0x10
                                                     : m_input.ConsumeIntegral<std::uint8_t>();
        const int first = m_input.ConsumeBool() ? m_input.ConsumeIntegralInRange(0, 25)
                                                : m_input.ConsumeIntegral<std::uint16_t>();
        const int count = m_input.ConsumeBool() ? m_input.ConsumeIntegralInRange(0, 5)
                                                : m_input.ConsumeIntegral<std::uint16_t>();
        ByteString body;
        for (const int b : {address, function, first >> 8, first, count >> 8, count}) {
            body += static_cast<char>(b & 0xFF);
        }
        if (function == 0x10) {
            const int byteCount =
                m_input.ConsumeBool() ? 2 * count : m_input.ConsumeIntegral<std::uint8_t>();
            body += static_cast<char>(byteCount & 0xFF);
            body += m_input.ConsumeBytesAsString(static_cast<std::size_t>(
                m_input.ConsumeIntegralInRange(0, 2 * (byteCount & 0xFF))));
        }
        ByteString frame = body + rtu::ModbusCRC(body);
        if (m_input.ConsumeIntegralInRange(0, 7) == 0) {
            frame.back() = static_cast<char>(frame.back() ^ 0x5A);
        }
        return frame;
    }

    // Bytes arrive a chosen time after the last ones; a frame complete by then is served first.
    void Feed(const ByteString& bytes) {
        m_now += std::chrono::microseconds(m_input.ConsumeIntegralInRange(0, 5'000));
        Take();
        m_assembler.Feed(bytes, m_now);
        if (!bytes.empty()) {
            m_fed += bytes;
            m_lastFed = m_now;
        }
    }

    void Wait() {
        m_now += std::chrono::microseconds(m_input.ConsumeIntegralInRange(0, 50'000));
        Take();
    }

    void Take() {
        const bool pending = m_assembler.Pending();
        const auto frame = m_assembler.TakeFrame(m_now);
        const bool silent = m_now >= m_lastFed + m_timing.FrameSilence();
        Require(frame.has_value() == (pending && silent),
                "a frame is given once the line has been silent for the frame silence, not "
                "before");
        if (frame) {
            Require(!frame->empty(), "a frame has bytes");
            m_taken += *frame;
            Serve(*frame);
        }
    }

    void Serve(const ByteString& request) {
        const ModuleCounters before = m_module.Counters();
        const LinkMode modeBefore = m_module.Mode();
        const auto relaysBefore = Relays();
        const Answer answer = m_module.Handle(request, Seconds(1.0));
        Require(Total(m_module.Counters()) == Total(before) + 1,
                "every frame counts once, under one heading");
        Require(Inputs() == m_inputsAtStart, "nothing a master sends changes the inputs");
        if (m_stuck != 0) {
            Require(Relays()[static_cast<std::size_t>(m_stuck - 1)] ==
                        relaysBefore[static_cast<std::size_t>(m_stuck - 1)],
                    "a stuck relay does not switch");
        }
        const bool wrote = m_module.Counters().relayWrites > before.relayWrites;
        Require(wrote || Relays() == relaysBefore, "only a write switches a relay");
        const bool modbus = modeBefore == LinkMode::Local && request != rtu::LocalModeFrame() &&
                            request != rtu::DataCenterModeFrame();
        const bool forUs = request.size() >= 4 && rtu::ModbusCRC16(request) == 0 &&
                           ByteAt(request, 0) == m_address;
        if (!modbus || !forUs) {
            Require(answer.reply.empty(), "broadcasts, other slaves' frames, bad frames, mode "
                                          "frames and data-centre text get silence");
            return;
        }
        CheckAnswer(request, answer.reply);
        Deliver(answer.reply);
    }

    void CheckAnswer(const ByteString& request, const ByteString& reply) {
        Require(reply.size() >= 5 && rtu::ModbusCRC16(reply) == 0, "an answer has a good CRC");
        Require(ByteAt(reply, 0) == m_address, "an answer comes from the module's address");
        const unsigned char function = ByteAt(request, 1);
        if (ByteAt(reply, 1) == (function | 0x80)) {
            Require(reply.size() == 5 && ByteAt(reply, 2) >= 1 && ByteAt(reply, 2) <= 3,
                    "a refusal is exception 01, 02 or 03");
            return;
        }
        Require(ByteAt(reply, 1) == function, "an answer is to the request's function");
        if (function == 0x03) {
            const int first = Word(request, 2);
            const int count = Word(request, 4);
            Require(reply.size() == 5 + 2 * static_cast<std::size_t>(count) &&
                        ByteAt(reply, 2) == 2 * count,
                    "a read answers the registers asked for");
            for (int i = 0; i < count; ++i) {
                Require(Word(reply, 3 + 2 * static_cast<std::size_t>(i)) ==
                            m_module.Registers().Get(first + i),
                        "a read answers what the registers hold");
            }
        } else {
            Require(function == 0x10 && reply.size() == 8 &&
                        reply.compare(1, 5, request, 1, 5) == 0,
                    "a write is answered by its standard echo");
            const int first = Word(request, 2);
            for (int i = 0; i < Word(request, 4); ++i) {
                const int relay = first + i - kFirstRelayRegister + 1;
                if (relay != m_stuck) {
                    Require(m_module.Registers().Get(first + i) ==
                                Word(request, 7 + 2 * static_cast<std::size_t>(i)),
                            "a write sets the relays it names");
                }
            }
        }
    }

    void Deliver(const ByteString& reply) {
        ++m_replies;
        const Delivery delivery = PlanDelivery(reply, m_replies, m_faults, m_timing);
        const bool hit = m_faults.Any() && m_replies % m_faults.every == 0 &&
                         m_replies >= m_faults.from &&
                         (m_faults.count == 0 || m_replies < m_faults.from + m_faults.count);
        ByteString delivered;
        for (const DeliveryStep& step : delivery.steps) {
            Require(step.pauseBefore.count() >= 0 && !step.bytes.empty(),
                    "each step of a delivery has bytes and no negative pause");
            Require(!hit || !m_faults.byteByByte || step.bytes.size() == 1,
                    "byte by byte means one byte a step");
            delivered += step.bytes;
        }
        if (!hit) {
            Require(delivered == reply && delivery.note.empty(),
                    "a reply outside the fault window goes out untouched");
            return;
        }
        Require(!delivery.note.empty(), "a faulted reply says what was done to it");
        if (m_faults.drop) {
            Require(delivered.empty(), "a dropped reply is not sent");
            return;
        }
        ByteString expected = reply;
        if (m_faults.exceptionCode != 0) {
            expected = reply.substr(0, 1) + static_cast<char>(ByteAt(reply, 1) | 0x80) +
                       static_cast<char>(m_faults.exceptionCode);
            expected += rtu::ModbusCRC(expected);
        }
        if (m_faults.badCrc) {
            expected[expected.size() - 2] = static_cast<char>(~expected[expected.size() - 2]);
        }
        Require(delivered == expected, "a faulted reply is the reply as the fault says");
    }

    std::array<std::uint16_t, kRelays> Relays() const {
        std::array<std::uint16_t, kRelays> relays{};
        for (int r = 1; r <= kRelays; ++r) {
            relays[static_cast<std::size_t>(r - 1)] = m_module.Registers().Relay(r);
        }
        return relays;
    }

    FuzzedDataProvider& m_input;
    int m_address;
    LineTiming m_timing;
    FrameAssembler m_assembler;
    VirtualModule m_module;
    FaultSettings m_faults;
    int m_stuck = 0;
    std::array<std::uint16_t, kRegisterCount - 4> m_inputsAtStart{};
    Clock::time_point m_now = Clock::time_point{} + std::chrono::hours(1000);
    Clock::time_point m_lastFed{};
    ByteString m_fed;
    ByteString m_taken;
    long m_replies = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Module(input).Run();
    return 0;
}
