/*
 * Looks up a process's caught-signal mask in /proc; a process that is not there gives false.
 */
#include "signalcaught.h"

#include <fstream>
#include <sstream>
#include <string>

bool CatchesSignal(qint64 pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            unsigned long long mask = 0;
            std::istringstream(line.substr(7)) >> std::hex >> mask;
            // Signals count from 1 and bits from 0: SIGTERM, 15, is bit 14, mask 4000 in hex.
            return ((mask >> (signal - 1)) & 1ULL) != 0;
        }
    }
    return false;
}
