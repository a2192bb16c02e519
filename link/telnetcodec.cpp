/*
 * Builds the Telnet bytes that set up a serial line and carry its data, and splits the server's
 * byte stream back into data and commands. The outgoing functions keep no state and build on one
 * another: LineSettingCommands goes through ComPortCommand, which escapes the value and frames it.
 * Decoder works the other way, one byte at a time, and holds its place between calls to Feed. The
 * commands it meets queue up until TakeEvents, and Reply turns one such event into the refusal to
 * send, if one is due.
 */
#include "link/telnetcodec.h"

#include <initializer_list>

namespace rtu::telnet {

namespace {

ByteString Bytes(std::initializer_list<std::uint8_t> values) {
    ByteString s;
    for (std::uint8_t v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

ByteString Command(std::uint8_t verb, std::uint8_t option) {
    return Bytes({kIac, verb, option});
}

// Has to cover the options Greeting names: one left out here would be refused by Reply as soon as
// the server agreed to it.
bool Wanted(std::uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

} // namespace

ByteString Escape(const ByteString& data) {
    ByteString out;
    out.reserve(data.size());
    for (char c : data) {
        out += c;
        // Without the cast, 0xFF in a signed char compares as -1 and never equals 255.
        if (static_cast<std::uint8_t>(c) == kIac) {
            out += c;
        }
    }
    return out;
}

ByteString Greeting() {
    return Command(kWill, kComPortOption) + Command(kWill, kBinary) + Command(kDo, kBinary) +
           Command(kWill, kSuppressGoAhead) + Command(kDo, kSuppressGoAhead);
}

ByteString ComPortCommand(std::uint8_t command, const ByteString& value) {
    // Only the value is escaped, since the framing needs its IACs single. A rate of 65280 has the
    // bytes 00 00 FF 00 and travels as 00 00 FF FF 00.
    return Bytes({kIac, kSb, kComPortOption, command}) + Escape(value) + Bytes({kIac, kSe});
}

std::uint8_t DataSizeValue(TDataBits bits) {
    switch (bits) {
    case TDataBits::db4:
        return 4;
    case TDataBits::db5:
        return 5;
    case TDataBits::db6:
        return 6;
    case TDataBits::db7:
        return 7;
    case TDataBits::db8:
        return 8;
    }
    return 8;
}

std::uint8_t ParityValue(TParity parity) {
    switch (parity) {
    case TParity::paNone:
        return 1;
    case TParity::paOdd:
        return 2;
    case TParity::paEven:
        return 3;
    case TParity::paMark:
        return 4;
    case TParity::paSpace:
        return 5;
    }
    return 1;
}

// The codes do not follow the length: 2 stop bits are 2, 1.5 are 3.
std::uint8_t StopSizeValue(TStopBits stop) {
    switch (stop) {
    case TStopBits::sb1:
        return 1;
    case TStopBits::sb2:
        return 2;
    case TStopBits::sb1p5:
        return 3;
    }
    return 1;
}

ByteString LineSettingCommands(int baud, const TDataControl& dataControl) {
    const auto rate = static_cast<std::uint32_t>(baud);
    // Four bytes, highest first: 9600 is 0x2580 and becomes 00 00 25 80.
    const ByteString rateBytes =
        Bytes({static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
               static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    return ComPortCommand(kSetBaudRate, rateBytes) +
           ComPortCommand(kSetDataSize, Bytes({DataSizeValue(dataControl.DataBits)})) +
           ComPortCommand(kSetParity, Bytes({ParityValue(dataControl.Parity)})) +
           ComPortCommand(kSetStopSize, Bytes({StopSizeValue(dataControl.StopBits)}));
}

// A read may end anywhere, even between the two bytes of a doubled 0xFF: the first leaves the
// state at Iac, and the next call yields the single data byte.
ByteString Decoder::Feed(const ByteString& bytes) {
    ByteString data;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (m_state) {
        case State::Data:
            if (b == kIac) {
                m_state = State::Iac;
            } else {
                data += c;
            }
            break;
        case State::Iac:
            if (b == kIac) {
                data += c; // an escaped 0xFF
                m_state = State::Data;
            } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                // Starts empty, so that nothing of an earlier sub-negotiation stays in the
                // payload.
                m_sub = Event{kSb, 0, {}};
                m_subOption = false;
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA and the like carry nothing here
            }
            break;
        case State::Option:
            m_events.push_back(Event{m_verb, b, {}});
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac) {
                m_state = State::SubIac;
            } else if (!m_subOption) {
                m_sub.option = b;
                m_subOption = true;
            } else {
                m_sub.payload += c;
            }
            break;
        case State::SubIac:
            if (b == kSe) {
                m_events.push_back(m_sub);
                m_state = State::Data;
            } else {
                m_sub.payload += c; // IAC IAC inside: one 0xFF
                m_state = State::Sub;
            }
            break;
        }
    }
    return data;
}

std::vector<Event> Decoder::TakeEvents() {
    std::vector<Event> events;
    // The swap empties the queue, so each event is handed out once.
    events.swap(m_events);
    return events;
}

std::optional<ByteString> Reply(const Event& event) {
    // The options the client asked for itself: the server's DO or WILL is its consent, and an
    // answer to it would start the exchange over.
    if (Wanted(event.option)) {
        return std::nullopt;
    }
    if (event.verb == kDo) {
        // DO 1 (FF FD 01) is answered with WONT 1 (FF FC 01).
        return Command(kWont, event.option);
    }
    if (event.verb == kWill) {
        return Command(kDont, event.option);
    }
    return std::nullopt;
}

} // namespace rtu::telnet
