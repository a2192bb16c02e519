#pragma once

#include "sim/simoptions.h"
#include "sim/simport.h"
#include "sim/simserver.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rtu::sim {

// The module its options describe, served on `port` from a thread of its own until stopped or
// until the line goes away. The program serves one per module, the tests and the benchmarks
// one per pseudo-terminal, so several modules can answer at once, each on its own line.
class ServedModule {
public:
    using Observer = std::function<void(const Exchange&)>;

    // Starts serving at once. `observer` (may be empty) is called on the serving thread for
    // every request the module acts on, before the answer goes out. `port` must outlive this.
    ServedModule(SimPort& port, const SimOptions& options, Observer observer = {});
    ~ServedModule(); // Stop()
    ServedModule(const ServedModule&) = delete;
    ServedModule& operator=(const ServedModule&) = delete;

    // Ends the serving within a few tens of milliseconds and waits for the thread; again is a
    // no-op.
    void Stop();
    // The serving ended by itself: the line went away (Failure() says how).
    bool Ended() const { return m_ended.load(); }
    std::string Failure() const;

    SimServer& Server() { return m_server; }
    const SimServer& Server() const { return m_server; }

private:
    SimPort& m_port;
    SimServer m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_failureMutex;
    std::string m_failure;
    std::thread m_thread; // last: started once everything above is in place
};

} // namespace rtu::sim
