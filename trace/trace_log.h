#pragma once
// The trace and the debug log: what passes between the program and a machine, the install's steps
// and the texts the user is shown, as events. A trace file takes every event as one JSON line; the
// debug log prints the events of the domains asked for readably to standard error. Both are off
// unless asked for, and an event is only built when one of them wants it.
//
// An event line holds "t" (microseconds on a steady clock since the program's first event),
// "thread" (1, 2, ... in the order threads first record), "domain" and "kind", then the members of
// its kind (see the recorders: the tracing port, the install flow, the front ends).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trace/json_object.h"

enum class TraceDomain : unsigned {
    kUsb = 1,      // USB ports: the machine's queue and device, and the simulated USB port
    kLan = 2,      // the network ports
    kCups = 4,     // the printing system (CUPS, the Windows spooler)
    kService = 8,  // the controller service and its threads
    kFlow = 16,    // the install's steps, and the texts shown to the user
};

// "usb", "lan", "cups", "service" or "flow".
const char* TraceDomainName(TraceDomain domain);

namespace trace_detail {
// Bit 31: a trace file is open; the low bits: the debug log's domains.
extern std::atomic<unsigned> g_wanted;
inline constexpr unsigned kTraceFileBit = 0x80000000u;
} // namespace trace_detail

// Whether an event of the domain is recorded anywhere; costs one load when nothing is.
inline bool IsTraced(TraceDomain domain)
{
    const unsigned wanted = trace_detail::g_wanted.load(std::memory_order_relaxed);
    return wanted != 0 && (wanted & (trace_detail::kTraceFileBit | static_cast<unsigned>(domain))) != 0;
}
// Whether a trace file or the debug log is on at all.
inline bool IsTracing()
{
    return trace_detail::g_wanted.load(std::memory_order_relaxed) != 0;
}
// Whether a trace file is being written.
inline bool IsTraceFileOpen()
{
    return (trace_detail::g_wanted.load(std::memory_order_relaxed) & trace_detail::kTraceFileBit) != 0;
}

// Creates the trace file anew (mode 0600) and records into it from now on; false, with the
// system's reason, when it cannot be created.
bool StartTraceFile(const std::wstring& path, std::string& error);
// Closes the trace file; every line written is already on disk.
void StopTraceFile();
// The file being recorded into; empty when none is.
std::wstring GetTraceFilePath();
// The file a part of the program's work (one machine's installer process) records into beside the
// trace file: the part's name, escaped as object names are so that it stays in the file's folder,
// before the file's extension ("trace.jsonl" and "TRV-61KZ": "trace.TRV-61KZ.jsonl").
std::wstring TraceFileOfPart(const std::wstring& traceFile, const std::wstring& part);
// The domains the debug log prints, as TRV61KZ_DEBUG lists them; empty when it prints none.
std::string GetDebugDomains();
// Turns the debug log on for a comma-separated list of domains, or "all": false when it names none.
// unknown: the first name that is no domain, if any.
bool SetDebugDomains(const std::string& list, std::string& unknown);
void SetAllDebugDomains();
// Both off again (tests).
void StopTracing();

// The file TRV61KZ_TRACE names; empty when it is not set.
std::wstring TraceFileFromEnvironment();
// Turns the debug log on for the domains TRV61KZ_DEBUG lists. Empty, or a warning for standard
// error when it names a domain there is none of.
std::string StartDebugLogFromEnvironment();

// The program and its version, as the first event of a trace.
void TraceProgramStart(const char* program, const std::wstring& version);

// One event, built member by member and recorded when it goes out of scope. Build one only when
// IsTraced(domain) says so.
class CTraceEvent {
public:
    CTraceEvent(TraceDomain domain, const char* kind);
    ~CTraceEvent();
    CTraceEvent(const CTraceEvent&) = delete;
    CTraceEvent& operator=(const CTraceEvent&) = delete;

    CTraceEvent& Text(const char* key, const std::wstring& text);
    CTraceEvent& Text(const char* key, std::string_view text);
    CTraceEvent& Number(const char* key, long long number);
    CTraceEvent& Flag(const char* key, bool value);
    // Bytes as lower-case hex, two digits each.
    CTraceEvent& Hex(const char* key, const void* bytes, std::size_t count);
    CTraceEvent& HexNumber(const char* key, std::uint32_t number);

private:
    // The readable text with " key=" added, for the value to follow; null when the debug log does
    // not print the event.
    std::string* ReadableValue(const char* key);
    void PrintReadable() const;

    TraceDomain m_domain;
    CJsonObject m_json;
    // The debug log's text, begun only when it prints the event's domain.
    std::string m_strReadable;
};

// What the system said about a failure inside a transport (errno text, libusb's error name,
// cupsLastErrorString, a Windows error text), with what was being done.
void TraceSystemNote(TraceDomain domain, const std::string& action, const std::string& said);
// A text the user is shown (a message box, a page's text, a line the terminal front end prints).
void TraceUserText(const std::wstring& text);
