#pragma once

#include "sim/ptyport.h"
#include "sim/simserver.h"

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

// The virtual module on a pseudo-terminal, served from a thread of the test and set up with the
// program's own options, so that a test row reads like the command line it stands for.
class SimOnPty {
public:
    explicit SimOnPty(const QStringList& simArguments);
    ~SimOnPty();
    SimOnPty(const SimOnPty&) = delete;
    SimOnPty& operator=(const SimOnPty&) = delete;

    QString Link() const { return m_link; }
    std::array<std::uint16_t, rtu::sim::kRelays> Relays() const { return m_server->Relays(); }
    rtu::sim::ModuleCounters Counters() const { return m_server->Counters(); }

private:
    QTemporaryDir m_dir;
    QString m_link = m_dir.filePath("ttyKTW5093");
    std::unique_ptr<rtu::sim::PtyPort> m_port;
    std::unique_ptr<rtu::sim::SimServer> m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
