/*
 * Records events to a trace file and a debug log, both switched by bits of one atomic word,
 * g_wanted. The recorders here test it through IsTraced, then build a CTraceEvent member by
 * member; its destructor reads the word again to decide where the event goes. Opening and closing
 * the file and printing a debug line share g_lock, while lines for the file go through the
 * writer's own lock.
 */
#include "trace/trace_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/console_output.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/object_name.h"
#include "platform/text.h"
#include "trace/trace_file_writer.h"

namespace trace_detail {
std::atomic<unsigned> g_wanted{0};
} // namespace trace_detail

namespace {

using trace_detail::g_wanted;
using trace_detail::kTraceFileBit;

constexpr TraceDomain kDomains[] = {TraceDomain::kUsb, TraceDomain::kLan, TraceDomain::kCups, TraceDomain::kService,
                                    TraceDomain::kFlow};
// The five domain bits together: 1 + 2 + 4 + 8 + 16 = 31. A new domain needs its bit here, an
// entry in kDomains and a name in TraceDomainName.
constexpr unsigned kAllDomains = 0x1F;
// Room for the members of the longest port operation (a status read), so that an event allocates once.
constexpr std::size_t kEventSize = 256;

// The lock that keeps the trace file's opening and closing, and the debug log's lines, apart.
std::mutex g_lock;

CTraceFileWriter& TraceFile()
{
    // Ended with the program, after writing what waits.
    static CTraceFileWriter s_writer;
    return s_writer;
}

std::chrono::steady_clock::time_point Epoch()
{
    // The first call fixes the zero point for the rest of the run; restarting the trace file does
    // not reset it.
    static const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    return epoch;
}

long long MicrosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Epoch()).count();
}

int ThisThreadNumber()
{
    static std::atomic<int> s_nNext{1};
    // Taken once per thread, when it first asks, and not given out again after the thread ends.
    thread_local const int number = s_nNext.fetch_add(1);
    return number;
}

void SetWanted(unsigned bits, bool on)
{
    // Atomic operations on the given bits alone, so that switching the file and switching domains
    // from different threads cannot undo each other.
    if (on) {
        g_wanted.fetch_or(bits);
    } else {
        g_wanted.fetch_and(~bits);
    }
}

// Whether the debug log prints the domain's events: only then is an event's readable text built.
bool IsDebugLogged(TraceDomain domain)
{
    return (g_wanted.load(std::memory_order_relaxed) & static_cast<unsigned>(domain)) != 0;
}

// Appends a text as the debug log shows it: on the event's one line, quoted when it has spaces.
void AppendShown(std::string& readable, std::string_view text)
{
    // An empty text is quoted too, so that it shows as key="" and not as a key whose value seems
    // lost.
    const bool quoted = text.empty() || text.find(' ') != std::string_view::npos;
    if (quoted) {
        readable += '"';
    }
    for (const char c : text) {
        if (c == '\n') {
            readable += "\\n";
        } else {
            readable += c;
        }
    }
    if (quoted) {
        readable += '"';
    }
}

} // namespace

const char* TraceDomainName(TraceDomain domain)
{
    switch (domain) {
    case TraceDomain::kUsb:
        return "usb";
    case TraceDomain::kLan:
        return "lan";
    case TraceDomain::kCups:
        return "cups";
    case TraceDomain::kService:
        return "service";
    case TraceDomain::kFlow:
        return "flow";
    }
    return "";
}

bool StartTraceFile(const std::wstring& path, std::string& error)
{
    // Fixes the zero point before any event. Left to the first event, the clock could be read
    // before the epoch was set, giving a time just below zero.
    Epoch();
    std::lock_guard<std::mutex> guard(g_lock);
    // Off while the writer changes files, and on again only once the new one is open. Open closes
    // the previous file first, so after a failure nothing is being recorded to a file.
    SetWanted(kTraceFileBit, false);
    if (!TraceFile().Open(path, error)) {
        return false;
    }
    SetWanted(kTraceFileBit, true);
    return true;
}

void StopTraceFile()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Cleared before closing, so that new events stop adding lines. An event that read the bit
    // just before may still add one; the next Open discards it.
    SetWanted(kTraceFileBit, false);
    TraceFile().Close();
}

std::wstring GetTraceFilePath()
{
    // Keeps StartTraceFile from changing the path while it is copied.
    std::lock_guard<std::mutex> guard(g_lock);
    return IsTraceFileOpen() ? TraceFile().GetPath() : std::wstring();
}

std::wstring TraceFileOfPart(const std::wstring& traceFile, const std::wstring& part)
{
    // Without a separator the search gives npos, and adding 1 wraps to 0, the start of the name.
    const std::size_t nameStart = traceFile.find_last_of(L"/\\") + 1;
    std::size_t extension = traceFile.rfind(L'.');
    // A dot in a folder's name or at the very start of the file's name begins no extension: for
    // "dir.d/trace" and ".trace" the part goes at the end.
    if (extension == std::wstring::npos || extension <= nameStart) {
        extension = traceFile.size();
    }
    return traceFile.substr(0, extension) + L"." + Utf8ToWide(EscapeObjectName(part)) + traceFile.substr(extension);
}

std::string GetDebugDomains()
{
    std::string list;
    for (const TraceDomain domain : kDomains) {
        if (IsDebugLogged(domain)) {
            list += (list.empty() ? "" : ",") + std::string(TraceDomainName(domain));
        }
    }
    return list;
}

bool SetDebugDomains(const std::string& list, std::string& unknown)
{
    unsigned bits = 0;
    std::size_t begin = 0;
    // For "usb,lan" the names are cut at 0 to 3 and 4 to 7, then begin is 8 and the loop ends. An
    // empty list or a trailing comma gives one empty name, which is skipped.
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(',', begin), list.size());
        const std::string name = list.substr(begin, end - begin);
        if (name == "all") {
            bits |= kAllDomains;
        } else if (!name.empty()) {
            unsigned bit = 0;
            for (const TraceDomain domain : kDomains) {
                if (name == TraceDomainName(domain)) {
                    bit = static_cast<unsigned>(domain);
                }
            }
            // Keeps only the first unknown name, and only if the caller passed unknown in empty.
            if (bit == 0 && unknown.empty()) {
                unknown = name;
            }
            bits |= bit;
        }
        begin = end + 1;
    }
    Epoch();
    // Adds to the domains already on; a list without a known name changes nothing.
    SetWanted(bits, true);
    return bits != 0;
}

void SetAllDebugDomains()
{
    Epoch();
    SetWanted(kAllDomains, true);
}

void StopTracing()
{
    StopTraceFile();
    // With the file's bit already cleared, this brings g_wanted back to zero.
    SetWanted(kAllDomains, false);
}

std::wstring TraceFileFromEnvironment()
{
    return Utf8ToWide(ReadEnvironmentVariable("TRV61KZ_TRACE"));
}

std::string StartDebugLogFromEnvironment()
{
    const std::string list = ReadEnvironmentVariable("TRV61KZ_DEBUG");
    std::string unknown;
    // Known names are switched on even when a warning follows: "usb,foo" logs usb and warns about
    // foo.
    if (list.empty() || (SetDebugDomains(list, unknown) && unknown.empty())) {
        return {};
    }
    return "TRV61KZ_DEBUG: there is no domain \"" + unknown + "\" (usb, lan, cups, service, flow, all)";
}

void TraceProgramStart(const char* program, const std::wstring& version)
{
    if (IsTraced(TraceDomain::kFlow)) {
        // The event is a temporary, so it is recorded at the end of this statement, once all its
        // members are in.
        CTraceEvent(TraceDomain::kFlow, "program").Text("program", program).Text("version", version);
    }
}

CTraceEvent::CTraceEvent(TraceDomain domain, const char* kind) : m_domain(domain)
{
    m_json.Reserve(kEventSize);
    m_json.AddNumber("t", MicrosecondsNow());
    m_json.AddNumber("thread", ThisThreadNumber());
    m_json.AddText("domain", TraceDomainName(domain));
    m_json.AddText("kind", kind);
    // Starting with the kind makes a non-empty m_strReadable the sign that this event is being
    // logged, which ReadableValue and the destructor rely on. An event with an empty kind would
    // not be printed.
    if (IsDebugLogged(domain)) {
        m_strReadable = kind;
    }
}

CTraceEvent::~CTraceEvent()
{
    // Read anew, since recording may have been switched meanwhile. The JSON is built in either
    // case, so a trace file opened while the event was under way still gets it whole.
    const unsigned wanted = g_wanted.load(std::memory_order_relaxed);
    if ((wanted & kTraceFileBit) != 0) {
        TraceFile().Put(m_json);
    }
    // The readable text is there when the domain was logged as the event began.
    if ((wanted & static_cast<unsigned>(m_domain)) != 0 && !m_strReadable.empty()) {
        PrintReadable();
    }
}

void CTraceEvent::PrintReadable() const
{
    // The lock is not recursive: a logged event that ends on a thread already holding g_lock would
    // block, so no event may be built under it.
    std::lock_guard<std::mutex> guard(g_lock);
    char head[64];
    // The time is that of printing, while the JSON's "t" is that of the event's beginning, so the
    // two differ for an event that stays open. 1500000 microseconds print as 1.500000.
    std::snprintf(head, sizeof head, "trv61kz %10.6f t%d %s ", static_cast<double>(MicrosecondsNow()) / 1e6,
                  ThisThreadNumber(), TraceDomainName(m_domain));
    const std::string readable = head + m_strReadable + "\n";
    WriteStandardStream(StandardStream::kError, readable.data(), readable.size());
}

CTraceEvent& CTraceEvent::Text(const char* key, const std::wstring& text)
{
    return Text(key, WideToUtf8(text));
}

CTraceEvent& CTraceEvent::Text(const char* key, std::string_view text)
{
    m_json.AddText(key, text);
    if (std::string* readable = ReadableValue(key)) {
        AppendShown(*readable, text);
    }
    return *this;
}

CTraceEvent& CTraceEvent::Number(const char* key, long long number)
{
    m_json.AddNumber(key, number);
    if (std::string* readable = ReadableValue(key)) {
        AppendDecimal(*readable, number);
    }
    return *this;
}

CTraceEvent& CTraceEvent::Flag(const char* key, bool value)
{
    m_json.AddBool(key, value);
    if (std::string* readable = ReadableValue(key)) {
        *readable += value ? "true" : "false";
    }
    return *this;
}

CTraceEvent& CTraceEvent::Hex(const char* key, const void* bytes, std::size_t count)
{
    m_json.AddHex(key, bytes, count);
    if (std::string* readable = ReadableValue(key)) {
        AppendHex(*readable, bytes, count);
    }
    return *this;
}

CTraceEvent& CTraceEvent::HexNumber(const char* key, std::uint32_t number)
{
    m_json.AddHex32(key, number);
    if (std::string* readable = ReadableValue(key)) {
        AppendHex32(*readable, number);
    }
    return *this;
}

std::string* CTraceEvent::ReadableValue(const char* key)
{
    // Null tells the caller to skip the value; otherwise the key is already in place and the value
    // must be appended straight away.
    if (m_strReadable.empty()) {
        return nullptr;
    }
    m_strReadable += ' ';
    m_strReadable += key;
    m_strReadable += '=';
    return &m_strReadable;
}

void TraceSystemNote(TraceDomain domain, const std::string& action, const std::string& said)
{
    if (IsTraced(domain)) {
        CTraceEvent(domain, "system").Text("action", action).Text("said", said);
    }
}

void TraceUserText(const std::wstring& text)
{
    if (IsTraced(TraceDomain::kFlow)) {
        // Newlines are escaped in the JSON and in the debug log alike, so a text of several lines
        // stays one line in both.
        CTraceEvent(TraceDomain::kFlow, "text").Text("text", text);
    }
}
