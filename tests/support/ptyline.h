#pragma once

#include "protocol/bytes.h"

#include <QString>

// The module's end of a pseudo-terminal pair: the window opens the slave by its path, typed
// into the port edit; the test reads back what the window sent and writes the module's replies.
class PtyLine {
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool IsValid() const { return m_master >= 0; }
    QString SlavePath() const { return m_slavePath; }
    // Everything sent so far. A send returns once its bytes are written, so after a handler has
    // returned this is all of it.
    rtu::ByteString TakeSent();
    void Reply(const rtu::ByteString& bytes);

private:
    int m_master = -1;
    int m_slave = -1; // held so the master never sees a hang-up while the window reopens
    QString m_slavePath;
};
