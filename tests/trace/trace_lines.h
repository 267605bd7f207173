#pragma once
// Reading what the trace and the debug log wrote: the lines of a trace file as they stand on disk,
// and the debug log's lines among what a program wrote to standard error.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// Every line of the file, each without its line end; a last line without one is kept as it is.
inline std::vector<std::string> ReadFileLines(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether the file's last byte ends a line (an empty file has no partial line either).
inline bool EndsWithLineEnd(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.empty() || text.back() == '\n';
}

// A line of the debug log: "trv61kz <seconds> t<thread> <domain> <kind> key=value ...".
struct SDebugLine {
    std::string domain;
    std::string kind;
    std::string line;
};

// The debug log's lines in the text, in their order; other lines are left out.
inline std::vector<SDebugLine> DebugLogLines(const std::string& text)
{
    static const std::regex pattern(R"(^trv61kz +[0-9]+\.[0-9]{6} t[0-9]+ ([a-z]+) ([a-z-]+)( .*)?$)");
    std::vector<SDebugLine> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        std::smatch match;
        if (std::regex_match(line, match, pattern)) {
            lines.push_back({match[1], match[2], line});
        }
        begin = end + 1;
    }
    return lines;
}

// The debug log's lines of the domain.
inline std::vector<SDebugLine> DebugLogLinesOf(const std::string& text, const std::string& domain)
{
    std::vector<SDebugLine> lines;
    for (SDebugLine& line : DebugLogLines(text)) {
        if (line.domain == domain) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}
