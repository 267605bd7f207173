#pragma once
// What the simulated machine received, read from its own event log. The log arrives through a
// pipe, so a test first lets it catch up with the last request the controller service sent.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/controller_service.h"
#include "protocol/remote_request.h"
#include "tests/support/machine_process.h"

// Reads the unit's version text through the service and waits until the machine has logged that
// read: every request sent before it is in the log then. Without an answer there is nothing to
// wait for, and true.
inline bool CatchUpWithMachineLog(const CMachineProcess& machine, int unit, std::uint32_t timeoutMilliseconds = 5000)
{
    const auto isThatRead = [unit](const std::string& line) {
        return JsonNumber(line, "code") == kRequestVersionText + unit;
    };
    const std::vector<std::string> requests = machine.Events("request");
    const auto reads = static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isThatRead));
    std::wstring text;
    if (!GetMachineVersionText(text, unit) || text.empty()) {
        return true;
    }
    return machine.WaitForEvents("request", reads + 1, timeoutMilliseconds, isThatRead);
}

// "unit kind version" of the image an image or written event names.
inline std::string LoggedImage(const std::string& line)
{
    return std::to_string(JsonNumber(line, "unit")) + " " + JsonText(line, "kind") + " " + JsonText(line, "version");
}

// "unit kind version outcome" of every image the machine was given, in order. The machine is the
// program, or any other whose Events(kind) gives the JSON lines of its log as the program prints them.
template <typename Machine>
std::vector<std::string> ImagesTakenBy(const Machine& machine)
{
    std::vector<std::string> images;
    for (const std::string& line : machine.Events("image")) {
        images.push_back(LoggedImage(line) + " " + JsonText(line, "outcome"));
    }
    return images;
}

// "unit kind version" of every image the machine wrote whole, in order.
template <typename Machine>
std::vector<std::string> ImagesWrittenBy(const Machine& machine)
{
    std::vector<std::string> images;
    for (const std::string& line : machine.Events("written")) {
        images.push_back(LoggedImage(line));
    }
    return images;
}

// How many requests of the code the machine received.
inline int RequestsReceived(const CMachineProcess& machine, int code)
{
    const std::vector<std::string> requests = machine.Events("request");
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
        [code](const std::string& line) { return JsonNumber(line, "code") == code; }));
}
