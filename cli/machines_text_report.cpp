/*
 * Shows the runs as one line each and closes with a table, the messages of unsuccessful machines
 * and a count. Changed compares the new lines with m_lines and either draws the whole block over
 * the old one or writes just the lines that differ. On a terminal m_lines stands for the lines
 * directly above the cursor, so whatever else writes to the output in between has to clear it.
 */
#include "cli/machines_text_report.h"

#include <algorithm>

#include "cli/exit_code.h"
#include "cli/summary_table.h"
#include "platform/console_output.h"
#include "platform/text.h"
#include "resources/string_table.h"

namespace {

// Up one line, and to the start of a line cleared.
constexpr const char* kLineUp = "\x1b[A";
// Clears from the cursor to the end of the line, hence the carriage return first.
constexpr const char* kClearLine = "\r\x1b[K";

std::vector<std::wstring> RunLines(const std::vector<SMachineRun>& runs)
{
    // The widest name sets the column, so the padding below is never negative: widths of 8 and 11
    // get 3 and 0 spaces, then the two that separate the columns.
    int width = 0;
    for (const SMachineRun& run : runs) {
        width = std::max(width, DisplayWidth(run.queue));
    }
    std::vector<std::wstring> lines;
    for (const SMachineRun& run : runs) {
        const int padding = width - DisplayWidth(run.queue);
        lines.push_back(run.queue + std::wstring(static_cast<std::size_t>(padding), L' ') + L"  " +
                        RunStateText(run));
    }
    return lines;
}

int CountOutcome(const std::vector<SMachineRun>& runs, InstallOutcome outcome)
{
    return static_cast<int>(std::count_if(runs.begin(), runs.end(),
                                          [outcome](const SMachineRun& run) { return HasOutcome(run, outcome); }));
}

} // namespace

CMachinesTextReport::CMachinesTextReport(std::ostream& out, std::ostream& err, bool interactive)
    : m_out(out), m_err(err), m_bInteractive(interactive)
{
}

void CMachinesTextReport::Changed(const std::vector<SMachineRun>& runs)
{
    const std::vector<std::wstring> lines = RunLines(runs);
    // A run can change without its line changing; nothing is written then.
    if (lines == m_lines) {
        return;
    }
    if (m_bInteractive) {
        Redraw(lines);
    } else {
        WriteChanged(lines);
    }
    m_lines = lines;
    m_out.flush();
}

void CMachinesTextReport::Redraw(const std::vector<std::wstring>& lines)
{
    // Goes up by the old number of lines; with none, the block starts where the cursor is.
    for (std::size_t up = 0; up < m_lines.size(); ++up) {
        m_out << kLineUp;
    }
    for (const std::wstring& line : lines) {
        // Clearing each line first removes the tail of a longer old text.
        m_out << kClearLine << ToPrintedText(line) << '\n';
    }
}

void CMachinesTextReport::WriteChanged(const std::vector<std::wstring>& lines)
{
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The index test comes first because it guards the access. With m_lines empty, every line
        // counts as changed.
        if (index >= m_lines.size() || lines[index] != m_lines[index]) {
            m_out << ToPrintedText(lines[index]) << '\n';
        }
    }
}

void CMachinesTextReport::EndPhase()
{
    // The next Redraw then goes up no lines and leaves the finished block standing.
    m_lines.clear();
}

void CMachinesTextReport::Notice(const char*, const std::wstring& message)
{
    m_out << ToPrintedText(message) << '\n';
    m_out.flush();
    // Below the notice the lines are drawn anew.
    m_lines.clear();
}

void CMachinesTextReport::Summary(const std::vector<SMachineRun>& runs, int exitCode)
{
    EndPhase();
    m_out << '\n' << ToPrintedText(FormatSummaryTable(runs));
    // Only the messages and the count move to the error stream; the table stays on the output.
    std::ostream& told = exitCode == kExitFailed ? m_err : m_out;
    for (const SMachineRun& run : runs) {
        if (!IsSuccessful(run) && !run.message.empty()) {
            told << '\n' << ToPrintedText(run.queue + L": " + run.message) << '\n';
        }
    }
    const int installed = CountOutcome(runs, InstallOutcome::kInstalled);
    const int upToDate = CountOutcome(runs, InstallOutcome::kUpToDate);
    const int total = static_cast<int>(runs.size());
    // The last number is the rest, whatever the reason: of 5 machines with 3 installed and 1 up to
    // date, it is 1.
    told << '\n'
         << ToPrintedText(FormatText(LoadString(kStringCliAllSummary).c_str(), total, installed, upToDate,
                                  total - installed - upToDate))
         << '\n';
    m_out.flush();
    // told may be the error stream, which the flush before does not reach.
    told.flush();
}
