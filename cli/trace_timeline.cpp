/*
 * Reads a trace line by line and folds its events into the lists the printers use. Read parses
 * each line, TakeEvent sorts by kind, and port events go on to the status, hand-over or request
 * handling. Meaning depends on order: a request is remembered until a status read goes unanswered,
 * that opens a silence, and the next answered read closes it. Read adds to the members without
 * clearing them, so each trace needs a fresh object.
 */
#include "cli/trace_timeline.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text.h"
#include "protocol/remote_request.h"
#include "resources/string_table.h"
#include "trace/json_line.h"
#include "trace/line_reader.h"

namespace {

constexpr int kStatusBytes = 8;
// Every phase from here up is treated as an error phase.
constexpr int kFirstErrorPhase = 8;

// A status reply of all ones is the port's way of saying no machine answered.
constexpr const wchar_t* kNoMachineState = L"ffffffff";

bool HasFailed(const CJsonLine& event)
{
    // Either sign is enough. The fallback of 0 keeps an event without a result from counting as
    // failed.
    return event.Text("ok") == L"false" || event.Number("result", 0) < 0;
}

// "OP failed: CAUSE", the operation named with its request where it has one.
std::wstring FailedOperationText(const CJsonLine& event)
{
    std::wstring operation = event.Text("op");
    if (const std::wstring request = event.Text("request"); !request.empty()) {
        operation += L" " + request;
    }
    operation += L" (" + event.Text("name") + L")";
    return FormatText(LoadString(kStringTraceOperationFailed).c_str(), operation.c_str(),
                      event.Text("cause").c_str());
}

// The start, continue or finish request a vendor write makes; empty for any other.
std::string RestartRequest(const CJsonLine& event)
{
    switch (event.Number("request")) {
    case kRequestStartImageUpdate:
        return "start";
    case kRequestContinueImageUpdate: {
        const std::wstring sent = event.Text("sent");
        // Continue and finish share one request code and differ in the data sent: "0000" is a
        // finish, "0001" a continue. Empty data also gives a finish, because all_of is true for an
        // empty range.
        const bool zero = std::all_of(sent.begin(), sent.end(), [](wchar_t digit) { return digit == L'0'; });
        return zero ? "finish" : "continue";
    }
    default:
        return {};
    }
}

} // namespace

std::wstring SecondsText(long long microseconds)
{
    // Rounds to the nearest millisecond and lifts negative spans to zero: 1234567 becomes 1235,
    // shown as "1.235".
    const long long milliseconds = (std::max(microseconds, 0LL) + 500) / 1000;
    std::wstring fraction = std::to_wstring(milliseconds % 1000);
    // Without the zeros, 5 milliseconds past one second would read "1.5" instead of "1.005".
    fraction.insert(0, 3 - fraction.size(), L'0');
    return std::to_wstring(milliseconds / 1000) + L"." + fraction;
}

CTraceTimeline::ReadResult CTraceTimeline::Read(CFile& file)
{
    CLineReader reader(file);
    std::string line;
    for (;;) {
        const CLineReader::Result result = reader.Next(line);
        if (result == CLineReader::Result::kReadError) {
            // What was read before the error stays in the timeline.
            return ReadResult::kReadError;
        }
        if (result == CLineReader::Result::kEnd) {
            break;
        }
        const std::optional<CJsonLine> event = CJsonLine::Parse(line);
        if (event && event->Number("t") >= 0 && !event->Text("kind").empty()) {
            TakeEvent(*event);
        } else if (line.find_first_not_of(" \t") != std::string::npos) {
            // Lines of blanks and tabs alone are not counted as skipped.
            ++m_nSkippedLines;
        }
    }
    if (m_nEvents == 0) {
        return ReadResult::kNoTrace;
    }
    return m_nPortEvents == 0 ? ReadResult::kNoPortEvents : ReadResult::kRead;
}

std::vector<STraceSample> CTraceTimeline::StateChanges() const
{
    constexpr int kProgressStep = 25;
    constexpr int kProgressEnd = 100;
    std::vector<STraceSample> changes;
    for (const STraceSample& sample : m_samples) {
        // Each sample is compared with the last one told, not the last one read, so slow progress
        // adds up: 0, 10, 20, 30 tells 0 and 30. The pointer is taken anew each round because
        // push_back may move the elements.
        const STraceSample* told = changes.empty() ? nullptr : &changes.back();
        if (told == nullptr || sample.mode != told->mode || sample.phase != told->phase ||
            std::abs(sample.progress - told->progress) >= kProgressStep ||
            (sample.progress == kProgressEnd && told->progress != kProgressEnd)) {
            changes.push_back(sample);
        }
    }
    return changes;
}

void CTraceTimeline::TakeEvent(const CJsonLine& event)
{
    // Events of a kind not handled below still count and still move the end time.
    ++m_nEvents;
    const long long time = event.Number("t");
    // The maximum keeps an event with an earlier time from moving the end back.
    m_nEndTime = std::max(m_nEndTime, time);
    const std::wstring kind = event.Text("kind");
    if (kind == L"program") {
        m_strProgram = event.Text("program");
        m_strVersion = event.Text("version");
    } else if (kind == L"port") {
        ++m_nPortEvents;
        TakePortEvent(event, time);
    } else if (kind == L"flow") {
        TakeFlowStep(event, time);
    } else if (kind == L"text") {
        m_userTexts.push_back({time, event.Text("text")});
    } else if (kind == L"system") {
        AddError(time, event.Text("action") + L": " + event.Text("said"));
    }
}

void CTraceTimeline::TakePortEvent(const CJsonLine& event, long long time)
{
    const std::wstring operation = event.Text("op");
    // Status reads leave early, so an unanswered one becomes a silence and not an error row.
    if (operation == L"vendor-read" && event.Number("request") == kRequestStatus) {
        TakeStatusRead(event, time);
        return;
    }
    if (operation == L"send-file") {
        // A failed hand-over is recorded as an image and, unless the machine is silent, also
        // reported as an error below.
        TakeHandOver(event, time);
    } else if (operation == L"vendor-write") {
        TakeRequest(event, time);
    }
    // While the machine is silent, every other operation failing with it tells nothing new.
    if (HasFailed(event) && !IsSilent()) {
        AddError(time, FailedOperationText(event));
    }
}

void CTraceTimeline::TakeRequest(const CJsonLine& event, long long time)
{
    std::string request = RestartRequest(event);
    // A request that failed starts no restart and leaves an earlier pending one in place.
    if (!request.empty() && !HasFailed(event)) {
        m_strPendingRequest = std::move(request);
        m_nPendingRequestTime = time;
    }
}

void CTraceTimeline::TakeStatusRead(const CJsonLine& event, long long time)
{
    const bool answered = event.Number("result") == kStatusBytes && event.Text("state") != kNoMachineState;
    if (answered) {
        TakeAnsweredStatus({time, static_cast<int>(event.Number("mode", 0)), static_cast<int>(event.Number("phase", 0)),
                            static_cast<int>(event.Number("progress", 0))});
        return;
    }
    // Only the first unanswered read opens a silence; the later ones belong to it.
    if (IsSilent()) {
        return;
    }
    const bool afterRequest = !m_strPendingRequest.empty();
    // With a start request at 1 s and the first unanswered read at 3 s, the silence keeps both
    // times. Without a pending request both are the time of this read, and the empty request marks
    // a lost machine.
    m_silences.push_back({m_strPendingRequest, afterRequest ? m_nPendingRequestTime : time, time, std::nullopt});
    // The request is used up, so a later silence without a new request counts as a lost machine.
    m_strPendingRequest.clear();
    // Forgetting the phase makes an error phase seen again after the silence a new error.
    m_nLastPhase = -1;
}

void CTraceTimeline::TakeAnsweredStatus(const STraceSample& sample)
{
    if (IsSilent()) {
        m_silences.back().answerTime = sample.time;
    }
    m_samples.push_back(sample);
    const bool ends = sample.phase == static_cast<int>(kPhaseWritten) || sample.phase >= kFirstErrorPhase;
    // Only the latest image can end, and only once, so repeated reads of the same phase do not
    // move its end time.
    if (ends && !m_images.empty() && m_images.back().handedOver && !m_images.back().endTime) {
        m_images.back().endTime = sample.time;
        m_images.back().endPhase = sample.phase;
    }
    // Status is read repeatedly; phase 9 seen twice in a row gives one error.
    if (sample.phase >= kFirstErrorPhase && sample.phase != m_nLastPhase) {
        AddError(sample.time,
                 FormatText(LoadString(kStringTraceErrorPhase).c_str(), std::to_wstring(sample.phase).c_str()));
    }
    m_nLastPhase = sample.phase;
}

void CTraceTimeline::TakeHandOver(const CJsonLine& event, long long time)
{
    m_images.push_back({time, event.Text("document"), event.Number("size", 0), event.Text("crc32"),
                        !HasFailed(event), std::nullopt, -1});
}

void CTraceTimeline::TakeFlowStep(const CJsonLine& event, long long time)
{
    const std::wstring step = event.Text("step");
    m_steps.push_back({time, WideToUtf8(step), event.Number("image", 0), event.Number("count", 0)});
    if (step == L"ended") {
        m_outcome = STraceOutcome{event.Text("outcome"), event.Text("failure"), event.Text("cause")};
    }
}

void CTraceTimeline::AddError(long long time, const std::wstring& text)
{
    m_errors.push_back({time, text});
}

bool CTraceTimeline::IsSilent() const
{
    // Silence is derived from the last entry, so filling in its answerTime is what ends it.
    return !m_silences.empty() && !m_silences.back().answerTime;
}
