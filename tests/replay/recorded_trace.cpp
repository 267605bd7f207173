/*
 * Reduces a trace to a few facts in one pass: the constructor feeds each line to Take, which sorts
 * events by kind and either overwrites a member, keeps its first value or appends to a list.
 */
#include "tests/replay/recorded_trace.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/text.h"
#include "trace/json_line.h"

CRecordedTrace::CRecordedTrace(const std::filesystem::path& file)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        Take(line);
    }
}

int CRecordedTrace::RequestCount(long long code) const
{
    return static_cast<int>(std::count(m_requests.begin(), m_requests.end(), code));
}

void CRecordedTrace::Take(const std::string& line)
{
    const std::optional<CJsonLine> event = CJsonLine::Parse(line);
    // A line that does not parse is skipped uncounted, so a file of such lines leaves the event
    // count at zero.
    if (!event) {
        return;
    }
    ++m_nEvents;
    const auto text = [&](const char* key) { return WideToUtf8(event->Text(key)); };
    const std::string kind = text("kind");
    if (kind == "flow" && text("step") == "confirm") {
        m_strCheck = text("check");
    }
    if (kind == "flow" && text("step") == "ended") {
        m_strOutcome = text("outcome");
        m_strFailure = text("failure");
    }
    if (kind != "port") {
        return;
    }
    // Later ports do not replace the first kind, even if the installer switches.
    if (m_strPortKind.empty()) {
        m_strPortKind = text("port");
    }
    const std::string op = text("op");
    if (op == "send-file" && text("ok") == "true") {
        m_handOvers.push_back(text("size") + " " + text("crc32"));
    } else if (op == "vendor-write") {
        m_requests.push_back(event->Number("request"));
    }
}

std::vector<std::filesystem::path> TracesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> traces;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".jsonl") {
            traces.push_back(entry.path());
        }
    }
    // Directory iteration has no set order.
    std::sort(traces.begin(), traces.end());
    return traces;
}
