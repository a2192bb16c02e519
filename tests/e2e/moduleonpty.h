#pragma once

#include "protocol/bytes.h"
#include "sim/ptyport.h"
#include "sim/simserver.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The virtual module serving on a pseudo-terminal from a thread of the test, keeping every
// reply it sends so that the test can compare them with what the window shows.
class ModuleOnPty {
public:
    explicit ModuleOnPty(const rtu::sim::FaultSettings& faults = {},
                         const rtu::sim::LineTiming& timing = {},
                         const rtu::sim::SignalSettings& field = {});
    ~ModuleOnPty();
    ModuleOnPty(const ModuleOnPty&) = delete;
    ModuleOnPty& operator=(const ModuleOnPty&) = delete;

    QString Link() const { return m_link; }
    rtu::sim::SimServer& Server() { return *m_server; }
    std::vector<rtu::sim::Exchange> Exchanges() const;
    std::vector<rtu::ByteString> StatusReplies() const; // answers to read-all requests
    // Pulls the plug: the module stops, its pseudo-terminal and its link go away.
    void Remove();

private:
    void Stop();

    QTemporaryDir m_dir;
    QString m_link = m_dir.filePath("ttyKTW5093");
    std::unique_ptr<rtu::sim::PtyPort> m_port;
    std::unique_ptr<rtu::sim::SimServer> m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<rtu::sim::Exchange> m_exchanges;
};
