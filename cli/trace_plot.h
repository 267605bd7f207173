#pragma once
// trace plot: the picture of a trace as SVG text. The machine's phase (0..15, coloured by its
// mode) and progress (0..100 %) over the time of the trace, the restarts as shaded bands and a
// lost machine as a red one, each image's hand-over as a vertical mark and its end (written or an
// error phase) as a dot; axes in seconds, a legend, the install's outcome as the title. The same
// trace always gives the same text.

#include <string>

#include "cli/trace_timeline.h"

// The SVG document, UTF-8.
std::string TracePlotSvg(const CTraceTimeline& timeline, const std::wstring& file);
