// rfc2217://HOST:PORT: the frames through Telnet, the line's rate and format set on the server
// with COM-PORT-OPTION and read back from its acknowledgements. Modem lines are left alone: a
// server in front of a pseudo-terminal (ser2net) never acknowledges them, and nothing here
// needs them.
#include "link/tcpbackend.h"
#include "link/telnetcodec.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rtu {

namespace {

// How long the server has to take COM-PORT-OPTION, and then to acknowledge the settings.
constexpr auto kNegotiationWait = std::chrono::milliseconds(2000);
// A server that turns the client away in words sends them right behind its consent (ser2net:
// within a few milliseconds, later under load).
constexpr auto kWordsAfterConsentWait = kEarlyCloseWait;

std::string ParityWord(std::uint8_t value) {
    static const std::array<const char*, 6> words{"?", "none", "odd", "even", "mark", "space"};
    return value < words.size() ? words[value] : std::to_string(value);
}

std::string StopWord(std::uint8_t value) {
    return value == 3 ? "1.5" : std::to_string(value);
}

class Rfc2217Backend : public TcpBackend {
public:
    using TcpBackend::TcpBackend;

    void Apply(const LineSettings& settings) override {
        TcpBackend::Apply(settings);
        try {
            m_connection.Send(telnet::LineSettingCommands(settings.baud, settings.dataControl),
                              kNegotiationWait);
        } catch (const EDeviceError&) {
            Refused("it closed the connection before the line was set");
        }
        const std::array<std::uint8_t, 4> wanted{
            0, telnet::DataSizeValue(settings.dataControl.DataBits),
            telnet::ParityValue(settings.dataControl.Parity),
            telnet::StopSizeValue(settings.dataControl.StopBits)};
        std::array<std::optional<ByteString>, 4> acks;
        const auto until = std::chrono::steady_clock::now() + kNegotiationWait;
        auto all = [&] {
            return std::all_of(acks.begin(), acks.end(),
                               [](const auto& a) { return a.has_value(); });
        };
        while (!all()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                Refused("it did not acknowledge the line settings within 2 s");
            }
            if (!m_connection.WaitReadable(left)) {
                continue;
            }
            ByteString raw;
            try {
                raw = m_connection.ReceiveQueued(m_inputSize);
            } catch (const EDeviceError&) {
                Refused("it closed the connection while setting the line");
            }
            m_pending += m_decoder.Feed(raw);
            for (const telnet::Event& e : TakeEvents()) {
                const int index =
                    e.payload.empty() ? -1 : ByteAt(e.payload, 0) - telnet::kServerOffset - 1;
                if (e.verb == telnet::kSb && e.option == telnet::kComPortOption && index >= 0 &&
                    index < 4) {
                    acks[static_cast<std::size_t>(index)] = e.payload.substr(1);
                }
            }
        }
        const ByteString& rate = *acks[0];
        const long setRate = rate.size() == 4 ? (static_cast<long>(ByteAt(rate, 0)) << 24) |
                                                    (ByteAt(rate, 1) << 16) |
                                                    (ByteAt(rate, 2) << 8) | ByteAt(rate, 3)
                                              : -1;
        if (setRate != settings.baud) {
            Refused("it set the rate to " + std::to_string(setRate) + ", not " +
                    std::to_string(settings.baud));
        }
        static const std::array<const char*, 4> names{"", "data size", "parity", "stop size"};
        for (std::size_t i = 1; i < 4; ++i) {
            const std::uint8_t got = acks[i]->empty() ? 0 : ByteAt(*acks[i], 0);
            if (got != wanted[i]) {
                const bool parity = i == 2;
                const bool stop = i == 3;
                auto word = [&](std::uint8_t v) {
                    return parity ? ParityWord(v) : stop ? StopWord(v) : std::to_string(v);
                };
                Refused("it set the " + std::string(names[i]) + " to " + word(got) + ", not " +
                        word(wanted[i]));
            }
        }
    }

    bool Write(const ByteString& bytes, std::chrono::milliseconds timeout) override {
        return m_connection.Send(telnet::Escape(bytes), timeout);
    }

    ByteString ReadQueued() override {
        ByteString data;
        data.swap(m_pending);
        if (data.size() < m_inputSize) {
            data += m_decoder.Feed(m_connection.ReceiveQueued(m_inputSize - data.size()));
        }
        TakeEvents();
        return data;
    }

protected:
    bool Greet() override {
        m_decoder = {};
        // Many servers speak first: their own options, or why they turn the client away and
        // their close right after (ser2net, a port in use); a greeting sent into that close
        // would only fail.
        Received got = ReceiveWithin(kEarlyCloseWait, true);
        ByteString said = m_decoder.Feed(got.bytes);
        std::vector<telnet::Event> events = TakeEvents();
        if (!got.closed) {
            try {
                m_connection.Send(telnet::Greeting(), kNegotiationWait);
            } catch (const EDeviceError&) {
                Refuse(RefusalOf(said));
                return false;
            }
        }
        const auto until = std::chrono::steady_clock::now() + kNegotiationWait;
        for (;;) {
            if (got.closed) {
                // What it said is the reason (a port in use, a web server).
                Refuse(RefusalOf(said));
                return false;
            }
            for (const telnet::Event& e : events) {
                if (e.option == telnet::kComPortOption && e.verb == telnet::kDont) {
                    Refuse({OpenFailureKind::NotASerialServer,
                            "not an RFC 2217 server (" + HostPortText(m_address) +
                                " refused COM-PORT-OPTION)",
                            {}});
                    return false;
                }
                if (e.option == telnet::kComPortOption && e.verb == telnet::kDo) {
                    // A server that turns the client away in words still consents first; its
                    // close follows at once.
                    const Received after = ReceiveWithin(kWordsAfterConsentWait);
                    const ByteString more = m_decoder.Feed(after.bytes);
                    TakeEvents();
                    if (after.closed) {
                        Refuse(RefusalOf(said + more));
                        return false;
                    }
                    // What came with the consent is the serial side's data: the module's.
                    m_pending = said + more;
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                Refuse({OpenFailureKind::NotASerialServer,
                        "not an RFC 2217 server (" + HostPortText(m_address) +
                            " did not take COM-PORT-OPTION within 2 s)",
                        {}});
                return false;
            }
            got = ReceiveWithin(left, true);
            said += m_decoder.Feed(got.bytes);
            events = TakeEvents();
        }
    }

private:
    // Answers the server's offers and returns its commands.
    std::vector<telnet::Event> TakeEvents() {
        std::vector<telnet::Event> events = m_decoder.TakeEvents();
        ByteString replies;
        for (const telnet::Event& e : events) {
            if (const auto reply = telnet::Reply(e)) {
                replies += *reply;
            }
        }
        if (!replies.empty() && m_connection.IsOpen()) {
            m_connection.Send(replies, kNegotiationWait);
        }
        return events;
    }

    [[noreturn]] void Refused(const std::string& why) {
        m_connection.Close();
        throw EDeviceError(std::string(kUnableToUpdateDcb) + " (the server " +
                           HostPortText(m_address) + ": " + why + ")");
    }

    telnet::Decoder m_decoder;
};

} // namespace

std::unique_ptr<SerialBackend> MakeRfc2217Backend(const NetAddress& address) {
    return std::make_unique<Rfc2217Backend>(address);
}

} // namespace rtu
