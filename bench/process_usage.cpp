#include "bench/process_usage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Fields of /proc/PID/stat counted from 1; the second (the command name in parentheses) may hold
// spaces and parentheses itself, so counting starts after its last ')'.
constexpr int kUserTimeField = 14;
constexpr int kSystemTimeField = 15;
constexpr int kFirstFieldAfterName = 3;

std::string ProcFile(pid_t pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

std::optional<double> ReadCpuSeconds(pid_t pid)
{
    std::ifstream stat(ProcFile(pid, "stat"));
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    for (int number = kFirstFieldAfterName; number <= kSystemTimeField && fields >> field; ++number) {
        if (number == kUserTimeField) {
            userTicks = std::stoull(field);
        } else if (number == kSystemTimeField) {
            systemTicks = std::stoull(field);
            return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

// The kibibytes of a "Name:   1234 kB" line of /proc/PID/status; -1 when there is none.
long StatusKiB(const std::string& status, const std::string& name)
{
    const std::size_t at = status.find("\n" + name + ":");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + name.size() + 2));
}

} // namespace

std::optional<SProcessUsage> ReadProcessUsage(pid_t pid)
{
    const std::optional<double> cpuSeconds = ReadCpuSeconds(pid);
    std::ifstream statusFile(ProcFile(pid, "status"));
    std::stringstream status;
    status << '\n' << statusFile.rdbuf();
    SProcessUsage usage;
    usage.residentKiB = StatusKiB(status.str(), "VmRSS");
    usage.peakResidentKiB = StatusKiB(status.str(), "VmHWM");
    // A zombie keeps its stat file but has no memory left to report.
    if (!cpuSeconds || usage.residentKiB < 0 || usage.peakResidentKiB < 0) {
        return std::nullopt;
    }
    usage.cpuSeconds = *cpuSeconds;
    return usage;
}
