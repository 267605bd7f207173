#pragma once
// A recorded trace read back into what happened over time: the install's steps, the machine's
// answered status reads, the images handed over and how long each took to be written, the
// restarts (the machine silent after a start, continue or finish request), a machine that fell
// silent unasked, the errors, the texts the user was shown, and how the install ended. Both the
// trace commands' printer and their picture are drawn from it.

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "protocol/state_word.h"

class CJsonLine;

// Times are microseconds since the traced program's first event, as the trace has them.
struct STraceStep {
    long long time;
    std::string step;  // "connect", "send-image", "ended", ...
    long long image;   // 1-based; 0 when the step is about no image
    long long count;   // how many images the install writes
};

// A status read the machine answered.
struct STraceSample {
    long long time;
    int mode;  // 0 normal, 8 update
    int phase;
    int progress;  // 0..100

    bool IsUpdateMode() const { return mode == static_cast<int>(kModeUpdate); }
};

struct STraceImage {
    long long handOverTime;  // the file's hand-over
    std::wstring document;
    long long size;
    std::wstring crc32;
    bool handedOver;  // the hand-over succeeded
    std::optional<long long> endTime;  // phase 6 (written) or an error phase was first seen
    int endPhase = -1;                 // that phase; -1 while it has none

    bool IsWritten() const { return endPhase == static_cast<int>(kPhaseWritten); }
};

// A time the machine did not answer status reads.
struct STraceSilence {
    std::string request;  // "start", "continue" or "finish" for a restart; empty for a lost machine
    long long requestTime;  // when the request was made; the silence's start for a lost machine
    long long silentTime;   // the first status read not answered
    std::optional<long long> answerTime;  // the first answered one after it; none when the trace ends first

    bool IsRestart() const { return !request.empty(); }
};

// Something that went wrong: a failed operation, an error phase, what the system said.
struct STraceNote {
    long long time;
    std::wstring text;
};

struct STraceOutcome {
    std::wstring outcome;  // the install's outcome key: "installed", "failed", ...
    std::wstring failure;  // "none" when it did not fail
    std::wstring cause;
};

// Microseconds as seconds with three decimals ("12.345"), the same in every locale.
std::wstring SecondsText(long long microseconds);

class CTraceTimeline {
public:
    enum class ReadResult { kRead, kReadError, kNoTrace, kNoPortEvents };

    // Reads the whole file; lines that are no trace event are skipped and counted.
    ReadResult Read(CFile& file);

    const std::wstring& Program() const { return m_strProgram; }
    const std::wstring& Version() const { return m_strVersion; }
    long long EventCount() const { return m_nEvents; }
    long long SkippedLines() const { return m_nSkippedLines; }
    long long EndTime() const { return m_nEndTime; }
    const std::vector<STraceStep>& Steps() const { return m_steps; }
    const std::vector<STraceSample>& Samples() const { return m_samples; }
    const std::vector<STraceImage>& Images() const { return m_images; }
    const std::vector<STraceSilence>& Silences() const { return m_silences; }
    const std::vector<STraceNote>& Errors() const { return m_errors; }
    const std::vector<STraceNote>& UserTexts() const { return m_userTexts; }
    // None when the trace ends before the install did (or it recorded no install).
    const std::optional<STraceOutcome>& Outcome() const { return m_outcome; }
    // The answered status reads worth telling: a new mode or phase, progress moved by a quarter
    // since the last one told, or its end reached.
    std::vector<STraceSample> StateChanges() const;

private:
    void TakeEvent(const CJsonLine& event);
    void TakePortEvent(const CJsonLine& event, long long time);
    void TakeRequest(const CJsonLine& event, long long time);
    void TakeStatusRead(const CJsonLine& event, long long time);
    void TakeAnsweredStatus(const STraceSample& sample);
    void TakeHandOver(const CJsonLine& event, long long time);
    void TakeFlowStep(const CJsonLine& event, long long time);
    void AddError(long long time, const std::wstring& text);
    bool IsSilent() const;

    std::wstring m_strProgram;
    std::wstring m_strVersion;
    long long m_nEvents = 0;
    long long m_nPortEvents = 0;
    long long m_nSkippedLines = 0;
    long long m_nEndTime = 0;
    std::vector<STraceStep> m_steps;
    std::vector<STraceSample> m_samples;
    std::vector<STraceImage> m_images;
    std::vector<STraceSilence> m_silences;
    std::vector<STraceNote> m_errors;
    std::vector<STraceNote> m_userTexts;
    std::optional<STraceOutcome> m_outcome;
    // The last start, continue or finish request not yet followed by a silence, and its time.
    std::string m_strPendingRequest;
    long long m_nPendingRequestTime = 0;
    int m_nLastPhase = -1;
};
