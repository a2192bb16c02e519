#pragma once

#include "protocol/bytes.h"

#include <string>

// The module's end of a pseudo-terminal pair. The window opens the slave by its path; the test
// writes replies into the master and reads back what the window sent.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool IsValid() const { return m_master >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }

    // Everything the window has written so far. A send returns only once its bytes are
    // written, so after a handler has returned this is all of it.
    rtu::ByteString TakeSent();
    void Send(const rtu::ByteString& bytes);

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the master never sees a hang-up between opens
    std::string m_slavePath;
};
