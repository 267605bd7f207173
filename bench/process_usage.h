#pragma once
// What a running process has used so far, read from /proc: its CPU time (user and system, all of
// its threads) and its resident memory, now and at its peak.

#include <optional>
#include <sys/types.h>

struct SProcessUsage {
    double cpuSeconds = 0;     // utime + stime
    long residentKiB = 0;      // VmRSS
    long peakResidentKiB = 0;  // VmHWM
};

// Nothing when the process is gone (or a zombie) or its files cannot be read.
std::optional<SProcessUsage> ReadProcessUsage(pid_t pid);
