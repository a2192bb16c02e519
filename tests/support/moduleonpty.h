#pragma once

#include "protocol/bytes.h"
#include "sim/ptyport.h"
#include "sim/servedmodule.h"
#include "sim/simoptions.h"

#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// The virtual module on a pseudo-terminal, served from a thread of the test. It keeps every
// exchange it serves, so that a test can compare them with what a front end shows.
class ModuleOnPty {
public:
    // Set up with the program's own options, so that a test reads like the command line it
    // stands for: ModuleOnPty module({"--still", "--stuck-relay", "2"}).
    explicit ModuleOnPty(const QStringList& simArguments = {});
    ~ModuleOnPty();
    ModuleOnPty(const ModuleOnPty&) = delete;
    ModuleOnPty& operator=(const ModuleOnPty&) = delete;

    QString Link() const { return m_link; }
    rtu::sim::SimServer& Server() { return m_module->Server(); }
    std::array<std::uint16_t, rtu::kRelays> Relays() const {
        return m_module->Server().Relays();
    }
    rtu::sim::ModuleCounters Counters() const { return m_module->Server().Counters(); }
    std::vector<rtu::sim::Exchange> Exchanges() const;
    std::vector<rtu::ByteString> StatusReplies() const; // answers to read-all requests

    // The module's answer to the first `request` from now on waits until Release(), so that a
    // test can look at a front end while it waits for that answer.
    void HoldAnswerTo(const rtu::ByteString& request);
    // An answer is being held back now.
    bool Holding() const;
    void Release();
    // Pulls the plug: the module stops, its pseudo-terminal and its link go away.
    void Remove();

private:
    void Start(const rtu::sim::SimOptions& options);
    void Stop();

    QTemporaryDir m_dir;
    QString m_link = m_dir.filePath("ttyKTW5093");
    std::unique_ptr<rtu::sim::PtyPort> m_port;
    std::unique_ptr<rtu::sim::ServedModule> m_module;
    mutable std::mutex m_mutex;
    std::vector<rtu::sim::Exchange> m_exchanges;
    std::condition_variable m_released;
    rtu::ByteString m_holdFor; // the request whose answer waits; empty: none
    bool m_holding = false;    // an answer is waiting now
};
