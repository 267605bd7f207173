/*
 * Reads a recorded trace back and either prints it as a timeline or draws it into an SVG file. The
 * steps pass an optional failure along: each runs only while it is empty, and the first one that
 * fails decides the outcome, the exit code and the message. RunTraceCommand hands exactly one
 * result to the report, for success as for failure.
 */
#include "cli/trace_command.h"

#include <optional>
#include <string>

#include "cli/exit_code.h"
#include "cli/trace_plot.h"
#include "cli/trace_show.h"
#include "cli/trace_show_json.h"
#include "cli/trace_timeline.h"
#include "platform/console_output.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "resources/string_table.h"

namespace {

struct SFailure {
    const char* outcome;
    int exitCode;
    std::wstring message;
};

// Texts that take only the path leave b at its default, an empty string.
std::wstring Format(StringId id, const std::wstring& a, const std::string& b = {})
{
    return FormatText(LoadString(id).c_str(), a.c_str(), Utf8ToWide(b).c_str());
}

std::optional<SFailure> ReadTimeline(const std::wstring& path, CTraceTimeline& timeline)
{
    CDiskFile file;
    if (!file.Open(path)) {
        // The error text is an argument, so it is fetched before Format loads its string, a step
        // that could replace the system's last error.
        return SFailure{"trace-unreadable", kExitUsage, Format(kStringTraceUnreadable, path, LastSystemErrorText())};
    }
    switch (timeline.Read(file)) {
    case CTraceTimeline::ReadResult::kRead:
        return std::nullopt;
    case CTraceTimeline::ReadResult::kReadError:
        return SFailure{"trace-unreadable", kExitFailed, Format(kStringTraceUnreadable, path, LastSystemErrorText())};
    case CTraceTimeline::ReadResult::kNoTrace:
        return SFailure{"not-a-trace", kExitFailed, Format(kStringTraceNotATrace, path)};
    case CTraceTimeline::ReadResult::kNoPortEvents:
        return SFailure{"no-port-events", kExitFailed, Format(kStringTraceNoPortEvents, path)};
    }
    return std::nullopt;
}

bool EndsWithSvg(const std::wstring& path)
{
    const std::wstring extension = L".svg";
    // The size test comes first because the subtraction would wrap around for a shorter path.
    // Being strict, it also refuses a path that is just ".svg"; "OUT.SVG" passes.
    return path.size() > extension.size() && EqualsIgnoringCase(path.substr(path.size() - extension.size()), extension);
}

// The whole picture is made before its file is created, so a trace that cannot be drawn leaves no file.
std::optional<SFailure> WritePicture(const std::wstring& path, const std::string& svg)
{
    std::string error;
    const SystemFile file = CreatePrivateFile(path, error);
    if (file == kNoSystemFile) {
        return SFailure{"picture-unwritable", kExitUsage, Format(kStringTracePlotFailed, path, error)};
    }
    const bool written = WriteToSystemFile(file, svg.data(), svg.size());
    if (!written) {
        // The error is read before the file is closed, since closing may change the system's last
        // error.
        error = LastSystemErrorText();
    }
    CloseSystemFile(file);
    if (!written) {
        return SFailure{"picture-unwritable", kExitFailed, Format(kStringTracePlotFailed, path, error)};
    }
    return std::nullopt;
}

void Show(const SCommandLine& commandLine, const CTraceTimeline& timeline, std::ostream& out)
{
    if (commandLine.json) {
        WriteTraceTimelineJson(timeline, commandLine.traceFile, out);
    } else {
        out << ToPrintedText(TraceTimelineText(timeline, commandLine.traceFile)) << '\n';
        out.flush();
    }
}

std::optional<SFailure> Plot(const SCommandLine& commandLine, const CTraceTimeline& timeline)
{
    return WritePicture(commandLine.plotFile, TracePlotSvg(timeline, commandLine.traceFile));
}

} // namespace

bool IsTraceCommand(CliCommand command)
{
    return command == CliCommand::kTraceShow || command == CliCommand::kTracePlot;
}

int RunTraceCommand(const SCommandLine& commandLine, IReport& report, std::ostream& out)
{
    const bool plot = commandLine.command == CliCommand::kTracePlot;
    const char* command = plot ? "trace plot" : "trace show";
    std::optional<SFailure> failure;
    CTraceTimeline timeline;
    // The picture's name is checked before the trace is read, so a wrong one ends the command
    // without opening or creating a file.
    if (plot && !EndsWithSvg(commandLine.plotFile)) {
        failure = SFailure{"usage", kExitUsage, Format(kStringTracePlotNotSvg, commandLine.plotFile)};
    }
    if (!failure) {
        failure = ReadTimeline(commandLine.traceFile, timeline);
    }
    if (!failure && plot) {
        failure = Plot(commandLine, timeline);
    } else if (!failure) {
        Show(commandLine, timeline, out);
    }
    if (failure) {
        report.Result({command, failure->outcome, failure->exitCode, failure->message});
        return failure->exitCode;
    }
    // Only the plot has a closing message; for trace show the timeline itself is the output.
    const std::wstring done =
        plot ? FormatText(LoadString(kStringTracePlotWritten).c_str(), commandLine.traceFile.c_str(),
                          commandLine.plotFile.c_str())
             : std::wstring();
    report.Result({command, plot ? "plotted" : "shown", kExitOk, done});
    return kExitOk;
}
