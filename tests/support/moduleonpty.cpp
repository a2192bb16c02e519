/*
 * Serves a simulated module on a pseudo-terminal and records its exchanges. The callback given to
 * ServedModule runs on the serving thread while the test calls in from its own, so m_mutex guards
 * the exchange list and the hold state. A hold is first armed in m_holdFor, then waits with
 * m_holding true until Release() wakes it.
 */
#include "moduleonpty.h"

#include "protocol/statusreply.h"

#include <string>

using namespace rtu::sim;

namespace {

SimOptions Parsed(const QStringList& simArguments) {
    std::vector<std::string> args;
    for (const QString& arg : simArguments) {
        args.push_back(arg.toStdString());
    }
    return ParseSimOptions(args);
}

} // namespace

ModuleOnPty::ModuleOnPty(const QStringList& simArguments) {
    Start(Parsed(simArguments));
}

void ModuleOnPty::Start(const SimOptions& options) {
    m_port = std::make_unique<PtyPort>(m_link.toStdString(), options.Timing());
    // On the serving thread, before the answer goes out.
    m_module = std::make_unique<ServedModule>(*m_port, options, [this](const Exchange& e) {
        std::unique_lock lock(m_mutex);
        m_exchanges.push_back(e);
        if (!m_holdFor.empty() && e.request == m_holdFor) {
            // Disarmed at the first match, so a repeat of the same request is not held.
            m_holdFor.clear();
            m_holding = true;
            // The wait gives up the mutex, so Holding() and Exchanges() still work meanwhile.
            m_released.wait(lock, [this] { return !m_holding; });
        }
    });
}

ModuleOnPty::~ModuleOnPty() {
    Stop();
}

void ModuleOnPty::HoldAnswerTo(const rtu::ByteString& request) {
    std::lock_guard lock(m_mutex);
    m_holdFor = request;
}

bool ModuleOnPty::Holding() const {
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void ModuleOnPty::Release() {
    {
        std::lock_guard lock(m_mutex);
        // Also drops a hold whose request has not come yet.
        m_holdFor.clear();
        m_holding = false;
    }
    m_released.notify_all();
}

void ModuleOnPty::Stop() {
    // Comes first, since a serving thread still waiting in the callback could not finish.
    Release();
    // The line going away under the module simply ends its serving.
    m_module->Stop();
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
