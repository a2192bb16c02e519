/*
 * Reads a process's CPU time and resident memory from /proc into a time-stamped sample. CPU time
 * is a running total, so a load figure needs two samples of the same process, earlier one first.
 */
#include "soakprocstat.h"

#include <fstream>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

ProcSample SampleProcess(pid_t pid) {
    ProcSample s;
    s.at = std::chrono::steady_clock::now();
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::ifstream statFile(dir + "stat");
    std::string stat;
    std::getline(statFile, stat);
    // The command name may hold blanks; the fields after its closing parenthesis are fixed.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, are already cut off; 14
    // and 15 are user and system time in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoul(field);
        } else if (i == 15) {
            stime = std::stoul(field);
        }
    }
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    s.rssKiB = ResidentKiB(pid);
    return s;
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; stol passes over the padding and stops before
            // the unit.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

double HeapInUseMiB() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

double CpuPercent(const ProcSample& from, const ProcSample& to) {
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    // CPU time going from 2.0 to 2.5 s over 10 s gives 5; several busy threads can exceed 100.
    // Samples with no time between them give 0 instead of a division by zero.
    return wall > 0.0 ? 100.0 * (to.cpuSeconds - from.cpuSeconds) / wall : 0.0;
}
