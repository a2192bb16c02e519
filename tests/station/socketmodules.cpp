/*
 * Drives several pseudo-terminal modules as one set: they are created in argument order, which is
 * the socket order.
 */
#include "socketmodules.h"

SocketModules::SocketModules(const QList<QStringList>& simArguments) {
    for (const QStringList& arguments : simArguments) {
        // Held by pointer, so a module stays at its address when the vector grows.
        m_modules.push_back(std::make_unique<ModuleOnPty>(arguments));
    }
}

QStringList SocketModules::Links() const {
    QStringList links;
    for (const auto& module : m_modules) {
        links << module->Link();
    }
    return links;
}

void SocketModules::HoldAnswerTo(const rtu::ByteString& request) {
    for (const auto& module : m_modules) {
        module->HoldAnswerTo(request);
    }
}

// With no modules at all this is true.
bool SocketModules::AllHolding() const {
    for (const auto& module : m_modules) {
        if (!module->Holding()) {
            return false;
        }
    }
    return true;
}

void SocketModules::ReleaseAll() {
    for (const auto& module : m_modules) {
        module->Release();
    }
}
