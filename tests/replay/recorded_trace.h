#pragma once
// What a trace file says about the install it recorded: the kind of port the installer used, the
// install's outcome and the files it handed over, read from the trace's own lines. The same reading
// serves a committed trace and the trace of its replay, so the two compare member by member.

#include <filesystem>
#include <string>
#include <vector>

class CRecordedTrace {
public:
    // A file that cannot be read, or holds no event, reads as a trace of nothing (IsEmpty).
    explicit CRecordedTrace(const std::filesystem::path& file);

    bool IsEmpty() const { return m_nEvents == 0; }
    // The kind of the first port the installer opened ("usb", "usb-simulator", "lan-printer",
    // "lan-simulator"); empty when it opened none.
    const std::string& PortKind() const { return m_strPortKind; }
    // Whether the machine answered on its TCP end, so that a replay serves that end.
    bool IsOverLan() const { return m_strPortKind.starts_with("lan-"); }
    // What the version check found ("install-needed", "up-to-date", ...), at its last confirm step.
    const std::string& Check() const { return m_strCheck; }
    // The outcome of the install's last "ended" step; empty when no install ended.
    const std::string& Outcome() const { return m_strOutcome; }
    const std::string& Failure() const { return m_strFailure; }
    // "size crc32" of every file handed over, in order; a hand-over the port refused is left out
    // (a replay plays the machine, which never saw it).
    const std::vector<std::string>& HandOvers() const { return m_handOvers; }
    // How many requests of the code the installer sent (vendor writes).
    int RequestCount(long long code) const;

private:
    void Take(const std::string& line);

    int m_nEvents = 0;
    std::string m_strPortKind;
    std::string m_strCheck;
    std::string m_strOutcome;
    std::string m_strFailure;
    std::vector<std::string> m_handOvers;
    std::vector<long long> m_requests;
};

// Every trace (*.jsonl) in the folder, in the order of their names.
std::vector<std::filesystem::path> TracesIn(const std::filesystem::path& folder);
