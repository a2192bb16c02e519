/*
 * Builds a SimServer from parsed options and runs it on its own thread. The constructor finishes
 * the server's setup, including the modules that share its line, before starting the thread,
 * because the setters are meant to be called before Run. Stop raises the flag that Run polls and
 * joins the thread; an exception that ends Run is kept as text for Failure().
 */
#include "sim/servedmodule.h"

#include <exception>

namespace rtu::sim {

ServedModule::ServedModule(SimPort& port, const SimOptions& options, Observer observer)
    : m_port(port),
      m_server(port, VirtualModule(options.address, LiveSignals(options.field), options.relays),
               options.Timing(), options.faults) {
    m_server.SetFixture(options.fixture);
    m_server.SetPaced(options.paced);
    std::vector<SimServer::Drop> others;
    const LineSetting own{options.baud, options.format};
    for (const DropSettings& drop : options.bus.others) {
        others.push_back({VirtualModule(drop.address, LiveSignals(options.field), options.relays),
                          drop.line.value_or(own)});
    }
    m_server.SetBus(own, std::move(others), StrictLine(options.bus), options.bus.lineNoise,
                    options.field.seed);
    if (observer) {
        m_server.OnExchange(std::move(observer));
    }
    m_thread = std::thread([this] {
        try {
            m_server.Run(m_stop);
        } catch (const std::exception& error) {
            std::lock_guard lock(m_failureMutex);
            m_failure = error.what();
        }
        // m_failure is stored first, so whoever sees Ended() true finds the reason in place. A
        // loop that ends after Stop raised the flag leaves this false.
        m_ended = !m_stop.load();
    });
}

ServedModule::~ServedModule() {
    Stop();
}

void ServedModule::Stop() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string ServedModule::Failure() const {
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

} // namespace rtu::sim
