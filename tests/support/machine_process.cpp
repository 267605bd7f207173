/*
 * Turns the text a reader thread takes from the machine's pipe into stored JSON lines, and answers
 * the tests' queries about them. TakeLogLines adds to m_lines under m_mutex and signals m_logged;
 * Events and WaitForEvents read the same list under the same mutex. The field readers search for
 * the quoted key instead of parsing, so they need lines without a space after the colon.
 */
#include "tests/support/machine_process.h"

#include <chrono>
#include <cstdlib>

namespace {

std::string EventOf(const std::string& line)
{
    return JsonText(line, "event");
}

} // namespace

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
            // The whole log is recounted at each wake-up, so events from before the call count
            // too. matches runs with m_mutex held and must not call Events.
            found += EventOf(line) == kind && (!matches || matches(line)) ? 1 : 0;
        }
        return found >= count;
    });
}

void CMachineProcess::TakeLogLines(std::string& pending)
{
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(m_mutex);
        if (pending.front() == '{') {
            m_lines.push_back(pending.substr(0, end));
        }
        // An unfinished line waits for the next chunk: of "{a}\n{b" the part "{b" stays in
        // pending.
        pending.erase(0, end + 1);
        m_logged.notify_all();
    }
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
        // A missing field arrives here as -1 and becomes 0, like a number beyond 65535.
        return static_cast<std::uint16_t>(number > 0 && number <= 0xFFFF ? number : 0);
    };
    return {port("controlPort"), port("dataPort")};
}

long long JsonNumber(const std::string& line, const std::string& field)
{
    // With its quotes and colon the key "unit" cannot match inside "unitId".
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
