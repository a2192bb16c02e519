#pragma once

#include "moduleonpty.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

// One virtual module per test socket, each on a pseudo-terminal of its own and served from a
// thread of its own, each set up with the program's options:
// SocketModules modules({{"--still"}, {"--still", "--stuck-relay", "2"}}).
class SocketModules {
public:
    explicit SocketModules(const QList<QStringList>& simArguments);

    int Size() const { return static_cast<int>(m_modules.size()); }
    ModuleOnPty& operator[](int socket) { return *m_modules.at(static_cast<std::size_t>(socket)); }
    // The ports to give the station, in socket order.
    QStringList Links() const;
    // Every module holds its answer to `request` until released, so that all the sockets are
    // seen in the middle of their checks at once.
    void HoldAnswerTo(const rtu::ByteString& request);
    bool AllHolding() const;
    void ReleaseAll();

private:
    std::vector<std::unique_ptr<ModuleOnPty>> m_modules;
};
