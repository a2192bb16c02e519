#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

// CPU time and resident memory of a process, from /proc.
struct ProcSample {
    std::chrono::steady_clock::time_point at;
    double cpuSeconds = 0.0; // user + system since the process started
    long rssKiB = 0;
};

ProcSample SampleProcess(pid_t pid);

// The resident memory of a process (VmRSS), in KiB; 0 when it cannot be read.
long ResidentKiB(pid_t pid);
// What this process's heap has handed out and not had back (glibc), in MiB.
double HeapInUseMiB();

// CPU share of one core between two samples, in percent.
double CpuPercent(const ProcSample& from, const ProcSample& to);
