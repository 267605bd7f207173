#pragma once
// The front end's output, line by line.
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/machine_process.h"

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of the JSON output with that event.
inline std::vector<std::string> EventLines(const std::string& out, const std::string& event)
{
    std::vector<std::string> lines;
    for (const std::string& line : Lines(out)) {
        if (JsonText(line, "event") == event) {
            lines.push_back(line);
        }
    }
    return lines;
}
