#pragma once
// trace show for people, in the user's language: a line per step, change of the machine's state,
// image hand-over and end, restart, error and text shown, each at its time; then the images and the
// restarts as tables, and how the install ended. The picture takes its words from here too.

#include <string>

#include "cli/trace_timeline.h"

std::wstring TraceTimelineText(const CTraceTimeline& timeline, const std::wstring& file);

// The file, the program that recorded it with its version, and how many events it holds.
std::wstring TraceSummaryText(const CTraceTimeline& timeline, const std::wstring& file);

// "written in 0.600 s", "error phase 9 after 1.200 s", ...
std::wstring ImageResultText(const STraceImage& image);
// "0.812 s without answer", or that no answer came before the trace's end.
std::wstring SilenceResultText(const STraceSilence& silence, long long traceEnd);
// "restart 2" for a restart, "machine lost" otherwise.
std::wstring SilenceLabel(const STraceSilence& silence, int restartNumber);
// "normal", "update", or the mode's number for any other.
std::wstring ModeText(int mode);
// The install's outcome, or that the trace ends before it.
std::wstring TraceOutcomeText(const CTraceTimeline& timeline);
