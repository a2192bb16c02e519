#pragma once

#include "sim/busoptions.h"
#include "sim/faults.h"
#include "sim/frameassembler.h"
#include "sim/linetiming.h"
#include "sim/simport.h"
#include "sim/virtualmodule.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace rtu::sim {

// One request the module acted on, as it went on the line.
struct Exchange {
    ByteString request;
    Answer answer;     // what the module answered, before any fault
    Delivery delivery; // how it went out
};

// The module's I/O loop: frames the requests on the line by its silences, lets the module
// answer, and delivers the answers with the faults asked for.
class SimServer {
public:
    SimServer(SimPort& port, VirtualModule module, const LineTiming& timing,
              const FaultSettings& faults);

    // Called on the serving thread for every request the module acted on.
    void OnExchange(std::function<void(const Exchange&)> observer) {
        m_observer = std::move(observer);
    }

    // Serves until `stop` is set; returns within a few tens of milliseconds of that. Throws
    // rtu::EDeviceError when the line goes away.
    void Run(const std::atomic<bool>& stop);

    // Replies wait for the wire time their request and they would take on a real line.
    void SetPaced(bool paced) { m_paced = paced; }
    // The fixture's loop-backs and a bad module's faults; call before Run.
    void SetFixture(const FixtureSettings& fixture);
    // Faults chosen reply by reply (the reply's number, from 1) in place of the fixed ones, for
    // a soak that turns through them; call before Run.
    void ChooseFaults(std::function<FaultSettings(long reply)> choose) {
        m_chooseFaults = std::move(choose);
    }

    // One more module on the same line, answering its own address at its own setting.
    struct Drop {
        VirtualModule module;
        LineSetting line;
    };
    // The line the modules share: `own` is the first module's setting; with `strict` each
    // module answers only while the other end's port is set to its setting (SimPort::PeerSetTo);
    // `noise` is the mean pause between bursts of random bytes (zero: none), drawn from
    // `seed`. Call before Run.
    void SetBus(const LineSetting& own, std::vector<Drop> others, bool strict,
                std::chrono::milliseconds noise, std::uint32_t seed);

    // Safe from other threads while Run is going.
    std::array<std::uint16_t, kRelays> Relays() const;
    ModuleCounters Counters() const;
    LinkMode Mode() const;

private:
    void Serve(const ByteString& request, FrameAssembler::Clock::time_point now);
    void Deliver(const Delivery& delivery);
    void WaitWireTime(std::size_t bytes);
    // Waits while taking what comes on the line, as a slave that holds a reply back or sends it
    // slowly still hears the line: each request that comes meanwhile is framed by its own
    // silence and served after the reply, in order.
    void Listen(std::chrono::microseconds pause);
    // The module the request is for (the first one for a frame no other module's address
    // begins), or none when the line's setting is not that module's.
    VirtualModule* ModuleFor(const ByteString& request);
    // Puts a burst of noise on the line when it is due and returns when the next one is.
    FrameAssembler::Clock::time_point MakeNoise(FrameAssembler::Clock::time_point now);

    SimPort& m_port;
    mutable std::mutex m_moduleMutex;
    VirtualModule m_module;
    LineTiming m_timing{};
    FaultSettings m_faults{};
    FrameAssembler m_assembler;
    FrameAssembler::Clock::time_point m_start = FrameAssembler::Clock::now();
    std::deque<ByteString> m_heard; // requests framed while a reply was going out
    FrameAssembler::Clock::time_point m_lastSent{};
    long m_replies = 0;
    bool m_paced = false;
    std::function<void(const Exchange&)> m_observer;
    std::function<FaultSettings(long)> m_chooseFaults;
    LineSetting m_ownLine;
    std::vector<Drop> m_others;
    bool m_strictLine = false;
    std::chrono::milliseconds m_noise{0};
    std::mt19937 m_random;
    FrameAssembler::Clock::time_point m_nextNoise{};
};

} // namespace rtu::sim
