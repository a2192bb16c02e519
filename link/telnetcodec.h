#pragma once

#include "link/serialcomm.h"
#include "protocol/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rtu::telnet {

// Telnet (RFC 854) and its COM-PORT-OPTION (RFC 2217), as far as a client that sets a line's
// rate and character format needs them.
inline constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                              kSb = 250, kSe = 240;
inline constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPortOption = 44;
// Client-to-server commands; the server answers with the same number plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
inline constexpr std::uint8_t kServerOffset = 100;

// Data with every 0xFF doubled, as Telnet carries it.
ByteString Escape(const ByteString& data);

// What the client says first: it will do COM-PORT-OPTION, and binary both ways without
// go-aheads, so that the frames pass unchanged.
ByteString Greeting();

// A COM-PORT-OPTION sub-negotiation from the client: IAC SB 44 <command> <value> IAC SE.
ByteString ComPortCommand(std::uint8_t command, const ByteString& value);
// The four settings of a line, each as its command.
ByteString LineSettingCommands(int baud, const TDataControl& dataControl);

// The values RFC 2217 gives a data size, a parity and a stop size.
std::uint8_t DataSizeValue(TDataBits bits);
std::uint8_t ParityValue(TParity parity);
std::uint8_t StopSizeValue(TStopBits stop);

// One option command (DO, DONT, WILL, WONT) or sub-negotiation heard from the server.
struct Event {
    std::uint8_t verb = 0; // kDo, kDont, kWill, kWont or kSb
    std::uint8_t option = 0;
    ByteString payload; // a sub-negotiation's bytes after the option, unescaped
};

// Separates the server's data from its Telnet commands, across reads.
class Decoder {
public:
    // The data bytes in `bytes`; the commands are kept for TakeEvents.
    ByteString Feed(const ByteString& bytes);
    std::vector<Event> TakeEvents();

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Event m_sub;
    bool m_subOption = false;
    std::vector<Event> m_events;
};

// The answer a client gives to the server's DO/WILL: a refusal of any option it did not ask
// for; nullopt where none is due (its own options, DONT, WONT, sub-negotiations).
std::optional<ByteString> Reply(const Event& event);

} // namespace rtu::telnet
