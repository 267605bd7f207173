// Measures running processes side by side over one window of time: the share of one core each
// used (user and system time of all its threads, from /proc/PID/stat) and its resident memory at
// the end of the window and at its peak (VmRSS, VmHWM from /proc/PID/status). Prints one JSON
// object; fails when a process ends within the window, since its figures would then say nothing.
//
//   measure_processes SECONDS NAME=PID [NAME=PID...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_usage.h"

namespace {

struct SMeasured {
    std::string name;
    pid_t pid = 0;
    SProcessUsage start;
    SProcessUsage end;
};

bool ParseProcess(const std::string& argument, SMeasured& process)
{
    const std::size_t equals = argument.find('=');
    if (equals == 0 || equals == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const long pid = std::strtol(argument.c_str() + equals + 1, &end, 10);
    process.name = argument.substr(0, equals);
    process.pid = static_cast<pid_t>(pid);
    return *end == '\0' && pid > 0;
}

// Reads every process; false (and says which) when one is gone.
bool ReadAll(std::vector<SMeasured>& processes, SProcessUsage SMeasured::*sample)
{
    for (SMeasured& process : processes) {
        const auto usage = ReadProcessUsage(process.pid);
        if (!usage) {
            std::fprintf(stderr, "measure_processes: %s (%d) is not running\n", process.name.c_str(), process.pid);
            return false;
        }
        process.*sample = *usage;
    }
    return true;
}

void PrintJson(const std::vector<SMeasured>& processes, double seconds)
{
    std::printf("{\"window_seconds\": %.3f, \"processes\": {", seconds);
    const char* separator = "";
    for (const SMeasured& process : processes) {
        const double cpuSeconds = process.end.cpuSeconds - process.start.cpuSeconds;
        std::printf("%s\n  \"%s\": {\"pid\": %d, \"cpu_seconds\": %.2f, \"cpu_percent_of_one_core\": %.3f, "
                    "\"vmrss_kib\": %ld, \"vmhwm_kib\": %ld}",
                    separator, process.name.c_str(), process.pid, cpuSeconds, 100.0 * cpuSeconds / seconds,
                    process.end.residentKiB, process.end.peakResidentKiB);
        separator = ",";
    }
    std::printf("\n}}\n");
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    std::vector<SMeasured> processes(argc > 2 ? static_cast<std::size_t>(argc - 2) : 0);
    bool valid = seconds > 0 && !processes.empty();
    for (std::size_t i = 0; valid && i < processes.size(); ++i) {
        valid = ParseProcess(argv[i + 2], processes[i]);
    }
    if (!valid) {
        std::fprintf(stderr, "usage: measure_processes SECONDS NAME=PID [NAME=PID...]\n");
        return 2;
    }
    if (!ReadAll(processes, &SMeasured::start)) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (!ReadAll(processes, &SMeasured::end)) {
        return 1;
    }
    PrintJson(processes, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
