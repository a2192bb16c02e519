#pragma once

#include "protocol/bytes.h"

#include <chrono>
#include <string>

// The far end of a pseudo-terminal pair, played by the test as the module. The port under test
// opens the slave by name; the test keeps its own slave descriptor so the pair outlives closes
// and reopens of the port.
class PtyModule {
public:
    PtyModule();
    ~PtyModule();
    PtyModule(const PtyModule&) = delete;
    PtyModule& operator=(const PtyModule&) = delete;

    bool IsValid() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; } // "/dev/pts/N"
    std::string SlaveName() const;                               // "pts/N", the name under /dev
    int MasterFd() const { return m_master; }

    // Bytes the port sent, waiting up to `timeout` for `count` of them.
    rtu::ByteString Receive(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Whatever the port sent that is waiting now.
    rtu::ByteString ReceiveQueued();
    // The module answers.
    void Send(const rtu::ByteString& bytes);
    // Waits until `count` bytes sent are queued at the port's end: the pty hands them over in
    // its own time. False if they are not there by `timeout`.
    bool WaitUntilQueued(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) const;
    // The module goes away (an adapter pulled out).
    void Unplug();

    // What the tty reports back for the port's line settings.
    int LineRate() const;
    unsigned ControlFlags() const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
