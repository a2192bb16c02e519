/*
 * Parses the arguments, builds a server on a pseudo-terminal port and runs it on a thread until
 * the destructor raises the shared stop flag.
 */
#include "simonpty.h"

#include "sim/simoptions.h"

#include <exception>
#include <string>
#include <vector>

using namespace rtu::sim;

SimOnPty::SimOnPty(const QStringList& simArguments) {
    std::vector<std::string> args;
    for (const QString& arg : simArguments) {
        args.push_back(arg.toStdString());
    }
    const SimOptions options = ParseSimOptions(args);
    m_port = std::make_unique<PtyPort>(m_link.toStdString(), options.Timing());
    m_server = std::make_unique<SimServer>(
        *m_port, VirtualModule(options.address, LiveSignals(options.field), options.relays),
        options.Timing(), options.faults);
    // Both setters come before the thread starts, so they cannot race with Run.
    m_server->SetFixture(options.fixture);
    m_server->SetPaced(options.paced);
    m_thread = std::thread([this] {
        try {
            m_server->Run(m_stop);
        } catch (const std::exception&) {
            // the line went away: the module stops serving
        }
    });
}

SimOnPty::~SimOnPty() {
    // Must precede join, which blocks until Run returns or throws.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
