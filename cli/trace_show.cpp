/*
 * Turns a finished timeline into one text in the user's language. TraceTimelineText collects a row
 * per step, state change, image, silence, error and user text, sorts the rows by time, pads them
 * into a column, then appends the two tables and the outcome. Nothing is kept between calls. Image
 * and restart numbers are not stored in the timeline: they are counted afresh in each place, and
 * agree because each walks the same list in the same order.
 */
#include "cli/trace_show.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

// Nine characters fit times up to 99999.999 seconds; a longer one pushes its own text to the
// right.
constexpr std::size_t kTimeWidth = 9;

struct SRow {
    long long time;
    std::wstring text;
};

std::wstring Number(long long number)
{
    return std::to_wstring(number);
}

// The arguments must match the places in the string that id names, in number and order, in every
// language. The pointers stay valid through the call because the temporaries live until the end of
// the full expression.
std::wstring Format(StringId id, const std::wstring& a)
{
    return FormatText(LoadString(id).c_str(), a.c_str());
}

std::wstring Format(StringId id, const std::wstring& a, const std::wstring& b)
{
    return FormatText(LoadString(id).c_str(), a.c_str(), b.c_str());
}

std::wstring Format(StringId id, const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    return FormatText(LoadString(id).c_str(), a.c_str(), b.c_str(), c.c_str());
}

std::wstring Format(StringId id, const std::wstring& a, const std::wstring& b, const std::wstring& c,
                    const std::wstring& d)
{
    return FormatText(LoadString(id).c_str(), a.c_str(), b.c_str(), c.c_str(), d.c_str());
}

std::wstring StepText(const STraceStep& step)
{
    std::wstring text = Utf8ToWide(step.step);
    // A step about no image has 0 here and keeps its bare key; image 2 of 3 turns "send-image"
    // into "send-image 2/3".
    if (step.image > 0 && step.count > 0) {
        text += L" " + Number(step.image) + L"/" + Number(step.count);
    }
    return Format(kStringTraceStep, text);
}

// The time column, right-aligned, then the text; its further lines (but blank ones) under its first.
std::wstring TimedLine(const SRow& row)
{
    std::wstring time = SecondsText(row.time);
    // The min keeps the unsigned subtraction from wrapping when the time is wider than the column:
    // "12.345" gets three blanks, a ten-character time none.
    time.insert(0, kTimeWidth - std::min(kTimeWidth, time.size()), L' ');
    std::wstring text = time + L"  ";
    bool lineStart = false;
    for (const wchar_t c : row.text) {
        if (lineStart && c != L'\n') {
            // The indent waits for the first character after a line break, so blank lines and a
            // closing line break leave no trailing blanks. The 2 matches the gap put after the
            // time above.
            text.append(kTimeWidth + 2, L' ');
        }
        text += c;
        lineStart = c == L'\n';
    }
    return text;
}

void AddImageRows(const CTraceTimeline& timeline, std::vector<SRow>& rows)
{
    int number = 0;
    for (const STraceImage& image : timeline.Images()) {
        const std::wstring n = Number(++number);
        rows.push_back({image.handOverTime,
                        Format(kStringTraceHandOver, n, image.document, Number(image.size), image.crc32)});
        // An image without an end gets no second row; the images table still tells what became of
        // it.
        if (image.endTime) {
            rows.push_back({*image.endTime, Format(kStringTraceImageEnded, n, ImageResultText(image))});
        }
    }
}

void AddSilenceRows(const CTraceTimeline& timeline, std::vector<SRow>& rows)
{
    int restarts = 0;
    for (const STraceSilence& silence : timeline.Silences()) {
        // The count rises for restarts alone, so a lost machine between two restarts leaves them
        // numbered 1 and 2.
        rows.push_back({silence.silentTime, silence.IsRestart() ? Format(kStringTraceRestartBegins, Number(++restarts),
                                                                         Utf8ToWide(silence.request))
                                                                : LoadString(kStringTraceMachineLost)});
        // A silence still open when the trace stops is told at the trace's end time, which sorts
        // it behind the earlier rows.
        rows.push_back(
            {silence.answerTime.value_or(timeline.EndTime()), SilenceResultText(silence, timeline.EndTime())});
    }
}

std::vector<SRow> TimelineRows(const CTraceTimeline& timeline)
{
    std::vector<SRow> rows;
    for (const STraceStep& step : timeline.Steps()) {
        rows.push_back({step.time, StepText(step)});
    }
    for (const STraceSample& sample : timeline.StateChanges()) {
        rows.push_back({sample.time, Format(kStringTraceMachineState, ModeText(sample.mode), Number(sample.phase),
                                            Number(sample.progress))});
    }
    AddImageRows(timeline, rows);
    AddSilenceRows(timeline, rows);
    for (const STraceNote& error : timeline.Errors()) {
        rows.push_back({error.time, Format(kStringTraceErrorRow, error.text)});
    }
    for (const STraceNote& text : timeline.UserTexts()) {
        rows.push_back({text.time, Format(kStringTraceUserText, text.text)});
    }
    // The sort must be stable: rows with equal times keep the order they were added in, so a state
    // change comes before the end of the silence that the same status read closed.
    std::stable_sort(rows.begin(), rows.end(), [](const SRow& a, const SRow& b) { return a.time < b.time; });
    return rows;
}

std::wstring ImagesTable(const CTraceTimeline& timeline)
{
    std::wstring text = LoadString(kStringTraceImagesHeading);
    int number = 0;
    for (const STraceImage& image : timeline.Images()) {
        // Images are numbered from 1 in hand-over order, failed hand-overs included, as in the
        // rows above the table.
        text += L"\n" + Format(kStringTraceImageRow, Number(++number), Number(image.size), image.crc32,
                               ImageResultText(image));
    }
    return text;
}

std::wstring RestartsTable(const CTraceTimeline& timeline)
{
    std::wstring text = LoadString(kStringTraceRestartsHeading);
    int restarts = 0;
    for (const STraceSilence& silence : timeline.Silences()) {
        const std::wstring what = silence.IsRestart() ? Format(kStringTraceAfterRequest, Utf8ToWide(silence.request))
                                                      : LoadString(kStringTraceMachineLost);
        // A lost machine shows a dash and uses up no number, so the numbers match those in the
        // timeline rows.
        const std::wstring number = silence.IsRestart() ? Number(++restarts) : L"-";
        text += FormatText(L"\n  %s  %s  %s", number.c_str(), what.c_str(),
                           SilenceResultText(silence, timeline.EndTime()).c_str());
    }
    return text;
}

std::wstring OrDash(const std::wstring& text)
{
    // Program and version stay empty when the trace holds no program event.
    return text.empty() ? L"-" : text;
}

} // namespace

std::wstring ImageResultText(const STraceImage& image)
{
    // This check comes first because a failed hand-over never gets an end time and would otherwise
    // read as not written.
    if (!image.handedOver) {
        return LoadString(kStringTraceHandOverFailed);
    }
    if (!image.endTime) {
        return LoadString(kStringTraceNotWritten);
    }
    // Handed over at 2000000 and ended at 2600000 microseconds gives "0.600".
    const std::wstring took = SecondsText(*image.endTime - image.handOverTime);
    if (image.IsWritten()) {
        return Format(kStringTraceWrittenIn, took);
    }
    return Format(kStringTraceEndedInErrorPhase, Number(image.endPhase), took);
}

std::wstring SilenceResultText(const STraceSilence& silence, long long traceEnd)
{
    if (silence.answerTime) {
        return Format(kStringTraceSilentFor, SecondsText(*silence.answerTime - silence.silentTime));
    }
    // The trace's end stands in for the missing answer, so this is the silence seen so far, not
    // its full length.
    return Format(kStringTraceNeverAnswered, SecondsText(traceEnd - silence.silentTime));
}

std::wstring SilenceLabel(const STraceSilence& silence, int restartNumber)
{
    if (!silence.IsRestart()) {
        return LoadString(kStringTraceMachineLost);
    }
    // The caller counts the restarts; the number is ignored for a lost machine.
    return LoadString(kStringTraceLabelRestart) + L" " + Number(restartNumber);
}

std::wstring ModeText(int mode)
{
    if (mode == static_cast<int>(kModeNormal)) {
        return LoadString(kStringTraceModeNormal);
    }
    // An unknown mode is shown as its number, so it stays visible in the output.
    return mode == static_cast<int>(kModeUpdate) ? LoadString(kStringTraceModeUpdate) : Number(mode);
}

std::wstring TraceOutcomeText(const CTraceTimeline& timeline)
{
    const std::optional<STraceOutcome>& outcome = timeline.Outcome();
    if (!outcome) {
        return LoadString(kStringTraceNoOutcome);
    }
    // Both an empty failure and the key "none" mean there is no failure to tell, and the cause is
    // then left out as well.
    if (outcome->failure.empty() || outcome->failure == L"none") {
        return Format(kStringTraceOutcome, outcome->outcome);
    }
    return Format(kStringTraceOutcomeFailed, outcome->outcome, outcome->failure, outcome->cause);
}

std::wstring TraceSummaryText(const CTraceTimeline& timeline, const std::wstring& file)
{
    return Format(kStringTraceSummary, file, OrDash(timeline.Program()), OrDash(timeline.Version()),
                  Number(timeline.EventCount()));
}

std::wstring TraceTimelineText(const CTraceTimeline& timeline, const std::wstring& file)
{
    std::wstring text = TraceSummaryText(timeline, file);
    if (timeline.SkippedLines() > 0) {
        text += L"\n" + Format(kStringTraceSkippedLines, Number(timeline.SkippedLines()));
    }
    text += L"\n";
    for (const SRow& row : TimelineRows(timeline)) {
        text += L"\n" + TimedLine(row);
    }
    text += L"\n\n" + ImagesTable(timeline) + L"\n\n" + RestartsTable(timeline) + L"\n\n" + TraceOutcomeText(timeline);
    return text;
}
