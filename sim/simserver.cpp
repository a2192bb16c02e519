/*
 * Runs the serving loop of one simulated line. Run reads bytes from the port, lets the assembler
 * cut them into requests by silence, and passes each to Serve, which picks a module, plans the
 * delivery with its faults and sends it. While a reply is held back or paced, Listen keeps reading
 * and queues complete requests in m_heard, which Run empties before it reads the line again. The
 * mutex guards the modules' state, so other threads can query it while the loop runs.
 */
#include "sim/simserver.h"

#include <algorithm>
#include <thread>

namespace rtu::sim {
namespace {
// How often an idle loop looks at the stop flag.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
// A burst of noise: a few bytes, as a switching spike or a cable touched makes.
constexpr int kLongestNoiseBurst = 8;
} // namespace

SimServer::SimServer(SimPort& port, VirtualModule module, const LineTiming& timing,
                     const FaultSettings& faults)
    : m_port(port), m_module(std::move(module)), m_timing(timing), m_faults(faults),
      m_assembler(timing.FrameSilence()) {}

void SimServer::Run(const std::atomic<bool>& stop) {
    using Clock = FrameAssembler::Clock;
    // The flag is looked at once per turn, and Receive below waits at most kIdleWait, so an idle
    // loop notices a stop within about 20 ms.
    while (!stop) {
        if (!m_heard.empty()) {
            const ByteString request = std::move(m_heard.front());
            m_heard.pop_front();
            Serve(request, Clock::now());
            continue;
        }
        std::chrono::microseconds wait = kIdleWait;
        // No noise is started while a request is partly received. Otherwise the wait is cut short
        // so that the loop wakes when the next burst is due.
        if (m_noise.count() > 0 && !m_assembler.Pending()) {
            const auto next = MakeNoise(Clock::now());
            wait = std::clamp(
                std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now()),
                std::chrono::microseconds(0), wait);
        }
        // Waking at the deadline lets the frame be closed as soon as its silence has passed. The
        // lower clamp turns a deadline already gone by into a zero wait.
        if (m_assembler.Pending()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                m_assembler.Deadline() - Clock::now());
            wait = std::clamp(left, std::chrono::microseconds(0),
                              std::chrono::microseconds(kIdleWait));
        }
        const ByteString bytes = m_port.Receive(wait);
        const auto now = Clock::now();
        m_assembler.Feed(bytes, now);
        if (auto request = m_assembler.TakeFrame(now)) {
            Serve(*request, now);
        }
    }
}

void SimServer::Serve(const ByteString& request, FrameAssembler::Clock::time_point now) {
    Exchange exchange;
    exchange.request = request;
    {
        // Held only while the module works. The observer and the delivery run unlocked, so an
        // observer may call Counters() or Relays() without deadlock, and long pauses don't block
        // other threads.
        std::lock_guard lock(m_moduleMutex);
        if (VirtualModule* module = ModuleFor(request)) {
            exchange.answer = module->Handle(request, Seconds(now - m_start));
        }
    }
    if (!exchange.answer.reply.empty()) {
        // Requests left unanswered don't advance the number that decides which replies get faults.
        // When m_chooseFaults is set it has already chosen by that number, so PlanDelivery is
        // given 1 instead.
        ++m_replies;
        exchange.delivery =
            m_chooseFaults
                ? PlanDelivery(exchange.answer.reply, 1, m_chooseFaults(m_replies), m_timing)
                : PlanDelivery(exchange.answer.reply, m_replies, m_faults, m_timing);
    }
    if (m_observer && !exchange.answer.summary.empty()) {
        m_observer(exchange);
    }
    // A delivery without steps has nothing to hold back. At 9600 baud 8N1 a character lasts about
    // 1.04 ms, so an 8-byte request with an 8-byte reply waits about 16.7 ms.
    if (m_paced && !exchange.delivery.steps.empty()) {
        WaitWireTime(request.size() + exchange.answer.reply.size());
    }
    Deliver(exchange.delivery);
}

void SimServer::SetBus(const LineSetting& own, std::vector<Drop> others, bool strict,
                       std::chrono::milliseconds noise, std::uint32_t seed) {
    std::lock_guard lock(m_moduleMutex);
    m_ownLine = own;
    m_others = std::move(others);
    m_strictLine = strict;
    m_noise = noise;
    m_random.seed(seed);
    m_nextNoise = FrameAssembler::Clock::now() + noise;
}

// Call with m_moduleMutex held, since the caller uses the returned pointer under that lock. The
// search doesn't stop at a match: among drops with equal addresses the last one answers, and a
// drop with the first module's address takes its requests.
VirtualModule* SimServer::ModuleFor(const ByteString& request) {
    VirtualModule* module = &m_module;
    const LineSetting* line = &m_ownLine;
    for (Drop& drop : m_others) {
        if (!request.empty() &&
            static_cast<unsigned char>(request[0]) == drop.module.SlaveAddress()) {
            module = &drop.module;
            line = &drop.line;
        }
    }
    if (m_strictLine) {
        // A module hears garbage at another rate or format and answers nothing.
        if (!m_port.PeerSetTo(*line)) {
            return nullptr;
        }
    }
    return module;
}

FrameAssembler::Clock::time_point SimServer::MakeNoise(FrameAssembler::Clock::time_point now) {
    if (now < m_nextNoise) {
        return m_nextNoise;
    }
    std::uniform_int_distribution<int> length(1, kLongestNoiseBurst);
    std::uniform_int_distribution<int> byte(0, 255);
    ByteString burst(static_cast<std::size_t>(length(m_random)), '\0');
    for (char& c : burst) {
        c = static_cast<char>(byte(m_random));
    }
    m_port.Send(burst);
    // Noise counts as sending, so a reply that follows keeps a frame silence from the burst.
    m_lastSent = now;
    // Pauses from half to one and a half times the mean.
    std::uniform_int_distribution<long long> pause(m_noise.count() / 2, m_noise.count() * 3 / 2);
    // Counted from this burst and not from its due time, so bursts missed during a long delivery
    // don't pile up. A mean of 1000 ms gives pauses of 500 to 1500 ms.
    m_nextNoise = now + std::chrono::milliseconds(pause(m_random));
    return m_nextNoise;
}

// Reaches the first module only; those added through SetBus are not given this fixture.
void SimServer::SetFixture(const FixtureSettings& fixture) {
    std::lock_guard lock(m_moduleMutex);
    m_module.SetFixture(fixture);
}

void SimServer::WaitWireTime(std::size_t bytes) {
    // A pseudo-terminal carries bytes at once; a real line takes a character time for each.
    Listen(m_timing.CharTime() * static_cast<long long>(bytes));
}

void SimServer::Deliver(const Delivery& delivery) {
    using Clock = FrameAssembler::Clock;
    // A reply starts a frame silence after the last one at the earliest, as on a real line: the
    // master frames by it (replies to requests heard meanwhile would otherwise run together).
    const auto sinceLast = Clock::now() - m_lastSent;
    if (!delivery.steps.empty() && sinceLast < m_timing.FrameSilence()) {
        Listen(std::chrono::duration_cast<std::chrono::microseconds>(m_timing.FrameSilence() -
                                                                     sinceLast));
    }
    for (const DeliveryStep& step : delivery.steps) {
        if (step.pauseBefore.count() > 0) {
            Listen(step.pauseBefore);
        }
        m_port.Send(step.bytes);
        m_lastSent = Clock::now();
    }
}

void SimServer::Listen(std::chrono::microseconds pause) {
    using Clock = FrameAssembler::Clock;
    const auto until = Clock::now() + pause;
    // Receive may return early with bytes, so the remaining time is worked out anew on each turn.
    // A frame still incomplete when the pause ends stays in the assembler for a later read.
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        const ByteString bytes =
            m_port.Receive(std::chrono::duration_cast<std::chrono::microseconds>(until - now));
        const auto at = Clock::now();
        // A frame whose silence has passed ends before these bytes.
        if (auto request = m_assembler.TakeFrame(at)) {
            m_heard.push_back(std::move(*request));
        }
        m_assembler.Feed(bytes, at);
    }
}

// Reports the first module, not the others on the line, as do Counters and Mode. One lock covers
// the whole loop, so the values belong to the same moment.
std::array<std::uint16_t, kRelays> SimServer::Relays() const {
    std::lock_guard lock(m_moduleMutex);
    std::array<std::uint16_t, kRelays> relays{};
    for (int r = 1; r <= kRelays; ++r) {
        relays[static_cast<std::size_t>(r - 1)] = m_module.Registers().Relay(r);
    }
    return relays;
}

ModuleCounters SimServer::Counters() const {
    std::lock_guard lock(m_moduleMutex);
    return m_module.Counters();
}

LinkMode SimServer::Mode() const {
    std::lock_guard lock(m_moduleMutex);
    return m_module.Mode();
}

} // namespace rtu::sim
