/*
 * Writes the report of install --all as JSON lines, each ended run giving a result and the whole a
 * summary. An installer's own result line is passed on as text with the queue spliced in, not
 * parsed and rebuilt; a run without such a line gets one made from its fields.
 */
#include "cli/machines_json_report.h"

#include "cli/exit_code.h"
#include "cli/json_report.h"
#include "updater/machine_words.h"

namespace {

// Must match the start of the installer's line byte for byte, since TaggedResultLine both compares
// and cuts by it.
constexpr const char* kResultStart = "{\"event\":\"result\",";

std::string QueueMember(const std::wstring& queue)
{
    const std::string object = CJsonObject().AddText("queue", queue).Text();
    // Drops the outer braces, so {"queue":"A"} leaves "queue":"A", and quoting the value stays
    // with CJsonObject.
    return object.substr(1, object.size() - 2);
}

// For a run whose installer wrote no result line of its own.
std::string MadeResultLine(const SMachineRun& run)
{
    return CJsonObject()
        .AddText("event", "result")
        .AddText("queue", run.queue)
        .AddText("command", "install")
        .AddText("outcome", run.outcome.c_str())
        .AddText("cause", "none")
        .AddNumber("exit_code", run.exitCode)
        .AddText("message", run.message)
        .Text();
}

const char* SummaryOutcome(int exitCode)
{
    // Derived from the exit code, so that the summary's outcome and exit_code cannot disagree.
    switch (exitCode) {
    case kExitOk:
        return OutcomeKey(InstallOutcome::kInstalled);
    case kExitUpToDate:
        return OutcomeKey(InstallOutcome::kUpToDate);
    default:
        return OutcomeKey(InstallOutcome::kFailed);
    }
}

} // namespace

std::string TaggedResultLine(const SMachineRun& run)
{
    const std::string start = kResultStart;
    // An empty line fails this test as well.
    if (!run.resultLine.starts_with(start)) {
        return MadeResultLine(run);
    }
    // {"event":"result","outcome":"installed"} becomes
    // {"event":"result","queue":"A","outcome":"installed"}: start ends with a comma, so only the
    // one after the queue is added.
    return start + QueueMember(run.queue) + "," + run.resultLine.substr(start.size());
}

CMachinesJsonReport::CMachinesJsonReport(std::ostream& out) : m_out(out)
{
}

void CMachinesJsonReport::Ended(const SMachineRun& run)
{
    Write(TaggedResultLine(run));
}

void CMachinesJsonReport::Notice(const char* key, const std::wstring& message)
{
    CJsonReport(m_out).Notice(key, message);
}

void CMachinesJsonReport::Summary(const std::vector<SMachineRun>& runs, int exitCode)
{
    std::vector<CJsonObject> machines;
    for (const SMachineRun& run : runs) {
        CJsonObject machine;
        // Without an install version_after repeats version_before, as VersionNow falls back on
        // what the check found.
        machine.AddText("queue", run.queue)
            .AddText("version_before", run.versionBefore)
            .AddText("version_after", VersionNow(run))
            .AddText("outcome", run.outcome.c_str())
            .AddNumber("exit_code", run.exitCode);
        machines.push_back(machine);
    }
    Write(CJsonObject()
              .AddText("event", "summary")
              .AddText("command", "install")
              .AddText("outcome", SummaryOutcome(exitCode))
              .AddNumber("exit_code", exitCode)
              .AddObjects("machines", machines)
              .Text());
}

void CMachinesJsonReport::Write(const std::string& line)
{
    m_out << line << '\n';
    // Flushed per line, so that a script reading from a pipe need not wait for a full buffer.
    m_out.flush();
}
