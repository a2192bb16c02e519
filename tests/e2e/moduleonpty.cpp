/*
 * Serves a simulated module on a pseudo-terminal from a thread of its own. That thread appends
 * each exchange to a list under the mutex, and readers get a copy taken under the same lock.
 * Stopping sets a flag and joins the thread, which must happen before the port is released.
 */
#include "moduleonpty.h"

#include "protocol/statusreply.h"

#include <exception>

using namespace rtu::sim;

ModuleOnPty::ModuleOnPty(const FaultSettings& faults, const LineTiming& timing,
                         const SignalSettings& field) {
    m_port = std::make_unique<PtyPort>(m_link.toStdString(), timing);
    m_server =
        std::make_unique<SimServer>(*m_port, VirtualModule(1, LiveSignals(field)), timing, faults);
    m_server->OnExchange([this](const Exchange& e) {
        std::lock_guard lock(m_mutex);
        m_exchanges.push_back(e);
    });
    m_thread = std::thread([this] {
        try {
            m_server->Run(m_stop);
        } catch (const std::exception&) {
            // the line went away under the module: it simply stops serving
        }
    });
}

ModuleOnPty::~ModuleOnPty() {
    Stop();
}

void ModuleOnPty::Stop() {
    m_stop = true;
    // Remove and the destructor both come here; after the first join the thread is no longer
    // joinable, so a second call is harmless.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ModuleOnPty::Remove() {
    Stop();
    m_port.reset(); // removes the link and hangs the line up
}

std::vector<Exchange> ModuleOnPty::Exchanges() const {
    std::lock_guard lock(m_mutex);
    return m_exchanges;
}

std::vector<rtu::ByteString> ModuleOnPty::StatusReplies() const {
    std::vector<rtu::ByteString> replies;
    for (const Exchange& e : Exchanges()) {
        if (e.answer.reply.size() == rtu::kStatusReplyLength) {
            replies.push_back(e.answer.reply);
        }
    }
    return replies;
}
