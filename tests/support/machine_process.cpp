#include "tests/support/machine_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kReadyTimeout = 5000;

std::string EventOf(const std::string& line)
{
    return JsonText(line, "event");
}

} // namespace

CMachineProcess::CMachineProcess(std::vector<std::string> arguments)
    : m_pid(-1)
    , m_bReady(false)
    , m_nExitStatus(-1)
{
    arguments.insert(arguments.begin(), TRV_MACHINE_SIM_PATH);
    arguments.push_back("--log");
    arguments.push_back("-");
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        // A test that dies must not leave a machine serving the shared events behind it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    m_reader = std::thread([this, fd = pipeEnds[0]] { ReadLog(fd); });
    m_bReady = m_pid > 0 && WaitForEvents("ready", 1, kReadyTimeout);
}

CMachineProcess::~CMachineProcess()
{
    Stop();
}

std::vector<std::string> CMachineProcess::Events(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> events;
    for (const std::string& line : m_lines) {
        if (EventOf(line) == kind) {
            events.push_back(line);
        }
    }
    return events;
}

bool CMachineProcess::WaitForEvents(const std::string& kind, std::size_t count, std::uint32_t timeoutMilliseconds,
                                    const std::function<bool(const std::string&)>& matches) const
{
    std::unique_lock lock(m_mutex);
    return m_logged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
        std::size_t found = 0;
        for (const std::string& line : m_lines) {
            found += EventOf(line) == kind && (!matches || matches(line)) ? 1 : 0;
        }
        return found >= count;
    });
}

int CMachineProcess::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    return m_nExitStatus;
}

void CMachineProcess::ReadLog(int fd)
{
    std::string pending;
    char chunk[4096];
    ssize_t count;
    while ((count = read(fd, chunk, sizeof chunk)) > 0) {
        pending.append(chunk, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_mutex);
            if (pending.front() == '{') {
                m_lines.push_back(pending.substr(0, end));
            }
            pending.erase(0, end + 1);
            m_logged.notify_all();
        }
    }
    close(fd);
}

std::vector<std::string> LanEndOptions(const std::string& address)
{
    return {"--lan", address, "--control-port", "0", "--data-port", "0"};
}

SLanPorts ReadyLanPorts(const CMachineProcess& machine)
{
    const std::vector<std::string> ready = machine.Events("ready");
    if (ready.empty()) {
        return {};
    }
    const auto port = [&](const char* field) {
        const long long number = JsonNumber(ready.front(), field);
        return static_cast<std::uint16_t>(number > 0 && number <= 0xFFFF ? number : 0);
    };
    return {port("controlPort"), port("dataPort")};
}

long long JsonNumber(const std::string& line, const std::string& field)
{
    const std::string key = "\"" + field + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

std::string JsonText(const std::string& line, const std::string& field)
{
    const std::string key = "\"" + field + "\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin = at + key.size();
    return line.substr(begin, line.find('"', begin) - begin);
}
