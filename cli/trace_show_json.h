#pragma once
// trace show --json: the timeline as JSON lines for scripts, with stable English keys and the
// trace's own times ("t", microseconds since the traced program's first event). Events: trace,
// step, state, image, restart or lost, error, text, then outcome (null members when the trace
// ends before the install did).

#include <ostream>
#include <string>

#include "cli/trace_timeline.h"

void WriteTraceTimelineJson(const CTraceTimeline& timeline, const std::wstring& file, std::ostream& out);
