// The receive path of the window: the receive poll's collection, its traffic-log line and its
// decoding, and the exchange bookkeeping behind the health light and the statistics. The input
// is a script: requests sent at chosen times, bytes arriving in chosen pieces at chosen times
// (noise, or answers to the requests, whole, damaged, refused, split or byte by byte), receive
// ticks early or late, a machine whose sleeps last longer than asked, the device pulled out, the
// port opened again. The line and its time are virtual, so a run takes no real time.
//
// Properties:
// - every exchange that starts ends exactly once, oldest first, and by its deadline at the
//   latest; none is given up as unanswered before its answer margin unless a newer request
//   overtakes it or the device has gone away (then at once); the statistics count what ended,
//   each outcome once;
// - one tick logs exactly the bytes it took off the line, in one received line, or nothing when
//   none of them is visible (or the device went away during the tick); every sent frame gets
//   its sent line;
// - a tick ends within its collection cap (plus what the machine overslept) and takes at most
//   two input buffers' worth;
// - an answered read-all carries its values, nothing else does;
// - the decoder addresses only controls that exist and never puts a NaN on a gauge.
#include "link/exchangetracker.h"
#include "link/linkhost.h"
#include "link/seriallink.h"
#include "link/wiretime.h"
#include "protocol/answermatch.h"
#include "protocol/frames.h"
#include "protocol/hextext.h"
#include "protocol/modbuscrc.h"
#include "support/checkingtargets.h"
#include "support/require.h"
#include "support/virtualline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace {

using fuzz::Clock;
using fuzz::Require;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::array<const char*, 6> kRates{"9600", "1200", "19200", "115200", "300", "4800"};
constexpr std::array<const char*, 4> kFormats{"8N1", "8E1", "7O2", "8N2"};
constexpr std::array<int, 4> kInputSizes{2048, 64, 8, 1};
constexpr const char* kStamp = "T";
constexpr std::size_t kStatusDataBytes = 48;

bool HasVisibleByte(const rtu::ByteString& block) {
    return std::any_of(block.begin(), block.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 32; });
}

// The window as the link sees it, keeping its own account of the exchanges.
class AccountingHost : public rtu::LinkHost {
public:
    explicit AccountingHost(fuzz::VirtualClock& clock) : m_clock(clock) {}

    std::vector<std::string> lines;
    std::function<void()> pendingEvents; // a receive tick due while the mode pause ran
    bool sending = false;                // a request is being sent
    bool portLost = false;               // the status says the device has gone away

    struct Started {
        rtu::ExchangeKind kind;
        Clock::time_point at;
    };
    std::deque<Started> waiting;
    long started = 0;
    std::array<long, 5> ended{}; // by outcome

    void AppendLogLine(const std::string& line) override { lines.push_back(line); }
    std::string TimeStamp() override { return kStamp; }
    std::string DecimalSeparator() override { return ","; }
    void ProcessPendingEvents() override {
        if (pendingEvents) {
            auto events = std::move(pendingEvents);
            pendingEvents = nullptr;
            events();
        }
    }
    void SetPortStatus(const std::string& text) override {
        Require(!text.empty(), "the port status is never emptied");
        portLost = text.ends_with(rtu::kPortLostStatus);
    }
    void ExchangeStarted(rtu::ExchangeKind kind) override {
        Require(sending, "an exchange starts only with a request");
        waiting.push_back({kind, m_clock.Now()});
        ++started;
    }
    void ExchangeEnded(const rtu::ExchangeRecord& record) override {
        Require(!waiting.empty(), "an exchange ends only once, and only after it started");
        const Started& oldest = waiting.front();
        Require(record.kind == oldest.kind, "exchanges end in the order they started");
        if (record.outcome == rtu::ExchangeOutcome::NoAnswer) {
            Require(sending || portLost || m_clock.Now() >= oldest.at + rtu::kAnswerMargin,
                    "no exchange is given up before its answer margin unless a newer request "
                    "overtakes it or the device has gone away");
        }
        const bool answeredRead = record.outcome == rtu::ExchangeOutcome::Answered &&
                                  record.kind == rtu::ExchangeKind::ReadAll;
        Require(record.values.has_value() == answeredRead,
                "an answered read-all carries its values, nothing else does");
        ++ended[static_cast<std::size_t>(record.outcome)];
        waiting.pop_front();
    }

    void ForgetExchanges() {
        waiting.clear();
        started = 0;
        ended = {};
    }

private:
    fuzz::VirtualClock& m_clock;
};

class ReceivePath {
public:
    explicit ReceivePath(FuzzedDataProvider& input) : m_input(input) {
        auto line = std::make_unique<fuzz::VirtualLine>(m_clock);
        m_line = line.get();
        m_port = std::make_unique<rtu::SerialComm>(std::move(line));
        m_link = std::make_unique<rtu::SerialLink>(*m_port, m_host, m_clock);
    }

    void Run() {
        Open();
        while (m_input.remaining_bytes() > 0) {
            Step();
        }
        // Long after every deadline the next ticks end whatever is still waiting: the first may
        // fail on a device gone, and the one after finds the port closed.
        m_clock.Advance(std::chrono::hours(1));
        Tick();
        m_clock.Advance(std::chrono::milliseconds(200));
        Tick();
        Require(m_host.waiting.empty(), "every exchange ends by its deadline");
    }

private:
    void Step() {
        switch (m_input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            Send(rtu::ExchangeKind::ReadAll);
            break;
        case 1:
            Send(rtu::ExchangeKind::RelayCommand);
            break;
        case 2: {
            const auto at = Later(3'000'000);
            m_line->Arrive(m_input.ConsumeBytesAsString(m_input.ConsumeIntegralInRange(1, 80)), at);
            break;
        }
        case 3:
            Answer();
            break;
        case 4:
        case 5:
            // The receive timer's 200 ms, or later on a busy window.
            m_clock.Advance(milliseconds(200) + microseconds(m_input.ConsumeIntegralInRange(
                                                    0, m_input.ConsumeBool() ? 2'000 : 2'000'000)));
            Tick();
            break;
        case 6:
            m_clock.Advance(microseconds(m_input.ConsumeIntegralInRange(0, 5'000'000)));
            break;
        case 7:
            m_line->Unplug();
            break;
        case 8:
            Open();
            break;
        default: {
            std::vector<Clock::duration> oversleeps(m_input.ConsumeIntegralInRange(0, 8));
            for (auto& extra : oversleeps) {
                extra = microseconds(m_input.ConsumeIntegralInRange(0, 300'000));
            }
            m_clock.SetOversleeps(std::move(oversleeps));
            break;
        }
        }
        CheckStatistics();
    }

    Clock::time_point Later(int mostMicros) {
        return m_clock.Now() + microseconds(m_input.ConsumeIntegralInRange(0, mostMicros));
    }

    // The open button: reopens with a rate, a format and an input buffer chosen by the input;
    // waiting exchanges and counts start afresh.
    void Open() {
        const std::string rate = kRates[m_input.ConsumeIntegralInRange<std::size_t>(0, 5)];
        const std::string format = kFormats[m_input.ConsumeIntegralInRange<std::size_t>(0, 3)];
        m_inputSize = kInputSizes[m_input.ConsumeIntegralInRange<std::size_t>(0, 3)];
        m_port->Buffers.InputSize = m_inputSize;
        if (m_input.ConsumeBool()) {
            m_host.pendingEvents = [this] { Tick(); };
        }
        m_link->OpenPort("ttyV0", rate, format);
        m_host.pendingEvents = nullptr;
        Require(m_port->Connected(), "a device that is there opens");
        m_host.ForgetExchanges();
        m_wire = rtu::WireTime(m_port->LineRate(), m_port->DataControl);
        CheckStatistics();
        Require(m_link->Statistics().sent == 0, "opening the port starts the counts afresh");
    }

    void Send(rtu::ExchangeKind kind) {
        const std::int32_t address =
            m_input.ConsumeBool() ? 1 : m_input.ConsumeIntegral<std::uint8_t>();
        const int relay = m_input.ConsumeIntegralInRange(1, 4);
        const auto state = m_input.ConsumeBool() ? rtu::RelayState::On : rtu::RelayState::Off;
        const rtu::ByteString frame = kind == rtu::ExchangeKind::ReadAll
                                          ? rtu::ReadAllRequest(address)
                                          : rtu::RelayCommand(address, relay, state);
        const long startedBefore = m_host.started;
        const std::size_t linesBefore = m_host.lines.size();
        bool lost = false;
        m_host.sending = true;
        try {
            if (kind == rtu::ExchangeKind::ReadAll) {
                m_link->SendReadAll(address);
            } else {
                m_link->SendRelayCommand(address, relay, state);
            }
        } catch (const rtu::EDeviceError& error) {
            Require(error.DeviceLost() || !m_port->Connected(),
                    "a send fails only on a closed port or a device gone");
            lost = true;
        }
        m_host.sending = false;
        if (lost) {
            Require(m_host.started == startedBefore, "a request not sent starts no exchange");
            return;
        }
        Require(m_line->Written().back() == frame, "the request goes out as built");
        Require(m_host.lines.size() == linesBefore + 1 &&
                    m_host.lines.back() ==
                        kStamp + std::string(" 发送：") + rtu::StrToHexText(frame),
                "every sent frame gets its one sent line");
        Require(m_host.started == startedBefore + (rtu::ExpectsAnswer(frame) ? 1 : 0),
                "a request that expects an answer starts one exchange");
    }

    // The module answers the last request written, well or badly.
    void Answer() {
        if (m_line->Written().empty()) {
            return;
        }
        const rtu::ByteString& request = m_line->Written().back();
        if (request.size() < 6) {
            return;
        }
        rtu::ByteString body = request.substr(0, 6); // the echo of a write
        if (request[1] == 0x03) {
            body = request.substr(0, 2) + static_cast<char>(kStatusDataBytes);
            rtu::ByteString data = m_input.ConsumeBytesAsString(kStatusDataBytes);
            data.resize(kStatusDataBytes, '\0');
            body += data;
        }
        enum Fault { Whole, BadCrc, Exception, Split, ByteByByte, OtherAddress };
        const int fault = m_input.ConsumeIntegralInRange(0, 5);
        if (fault == Exception) {
            body = request.substr(0, 1) + static_cast<char>(request[1] | 0x80) +
                   static_cast<char>(m_input.ConsumeIntegral<std::uint8_t>());
        } else if (fault == OtherAddress) {
            body[0] = static_cast<char>(body[0] + 1);
        }
        rtu::ByteString answer = body + rtu::ModbusCRC(body);
        if (fault == BadCrc) {
            answer.back() = static_cast<char>(~answer.back());
        }
        const Clock::time_point at = Later(1'500'000);
        if (fault == Split) {
            const std::size_t half = answer.size() / 2;
            m_line->Arrive(answer.substr(0, half), at);
            m_line->Arrive(answer.substr(half),
                           at + microseconds(m_input.ConsumeIntegralInRange(0, 1'000'000)));
        } else if (fault == ByteByByte) {
            for (std::size_t i = 0; i < answer.size(); ++i) {
                m_line->Arrive(answer.substr(i, 1),
                               at + m_wire.Character() * static_cast<long long>(i));
            }
        } else {
            m_line->Arrive(answer, at);
        }
    }

    // One receive tick, as the window's timer runs it.
    void Tick() {
        const std::size_t readsBefore = m_line->Reads().size();
        const std::size_t linesBefore = m_host.lines.size();
        const int decodedBefore = m_targets.lines;
        const Clock::time_point began = m_clock.Now();
        const Clock::duration oversleptBefore = m_clock.Overslept();
        const auto cap = m_link->CollectionCap();
        bool lost = false;
        try {
            m_link->PollReceive(m_targets);
        } catch (const rtu::EDeviceError& error) {
            Require(error.DeviceLost(), "a tick fails only on a device gone");
            lost = true;
        }
        rtu::ByteString block;
        for (std::size_t r = readsBefore; r < m_line->Reads().size(); ++r) {
            block += m_line->Reads()[r].bytes;
        }
        Require(m_clock.Now() - began <= cap + (m_clock.Overslept() - oversleptBefore),
                "a tick ends within its collection cap");
        Require(block.size() <= 2 * static_cast<std::size_t>(m_inputSize),
                "a tick takes at most two input buffers");
        const std::size_t newLines = m_host.lines.size() - linesBefore;
        if (lost || !HasVisibleByte(block)) {
            Require(newLines == 0, "a tick logs nothing when it took nothing visible or failed");
        } else {
            Require(newLines == 1 && m_host.lines.back() ==
                                         kStamp + std::string(" 接收：") + rtu::StrToHexText(block),
                    "a tick logs exactly the bytes it took, in one line");
        }
        const int decoded = m_targets.lines - decodedBefore;
        if (lost || block.size() <= 10) {
            Require(decoded == 0, "a block of ten bytes or fewer is not decoded");
        } else {
            Require(decoded == 0 || decoded == 1 || decoded == 16,
                    "a decoded block gives the check-failure line or the sixteen value lines");
        }
    }

    void CheckStatistics() const {
        const rtu::LinkStatistics& s = m_link->Statistics();
        const auto& e = m_host.ended;
        using O = rtu::ExchangeOutcome;
        const auto count = [&e](O outcome) { return e[static_cast<std::size_t>(outcome)]; };
        Require(s.sent == m_host.started, "the statistics count every request that started");
        Require(s.answered == count(O::Answered) && s.crcFailures == count(O::CrcFailure) &&
                    s.exceptions == count(O::Exception) &&
                    s.otherAnswers == count(O::OtherAnswer) && s.noAnswers == count(O::NoAnswer),
                "the statistics count each ended exchange once, as it ended");
        const long endedCount =
            s.answered + s.crcFailures + s.exceptions + s.otherAnswers + s.noAnswers;
        Require(s.sent - endedCount == static_cast<long>(m_host.waiting.size()),
                "what was sent and has not ended is still waiting");
    }

    FuzzedDataProvider& m_input;
    fuzz::VirtualClock m_clock;
    AccountingHost m_host{m_clock};
    fuzz::VirtualLine* m_line = nullptr;
    std::unique_ptr<rtu::SerialComm> m_port;
    std::unique_ptr<rtu::SerialLink> m_link;
    fuzz::CheckingTargets m_targets;
    rtu::WireTime m_wire{9600, 10.0};
    int m_inputSize = 2048;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ReceivePath(input).Run();
    return 0;
}
