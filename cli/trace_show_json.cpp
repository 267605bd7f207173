/*
 * Writes the timeline as one JSON object per line: a header with the totals, then each kind of
 * event as a group, and the outcome last. The groups are not merged by time, so a script that
 * wants chronological order has to sort on "t". Image and restart numbers are counted while
 * writing, in list order, which gives the same numbers as the text output.
 */
#include "cli/trace_show_json.h"

#include "trace/json_object.h"

namespace {

void WriteLine(std::ostream& out, const CJsonObject& object)
{
    out << object.Text() << '\n';
}

CJsonObject Event(const char* name, long long time)
{
    // The header and the outcome carry no "t" and are therefore built without this helper.
    CJsonObject object;
    object.AddText("event", name).AddNumber("t", time);
    return object;
}

CJsonObject& AddOptionalTime(CJsonObject& object, const char* key, const std::optional<long long>& time)
{
    // The key is written in both cases, so image, restart and lost lines keep their time member.
    // Returning the object lets the caller go on chaining.
    return time ? object.AddNumber(key, *time) : object.AddNull(key);
}

void WriteImages(const CTraceTimeline& timeline, std::ostream& out)
{
    long long number = 0;
    for (const STraceImage& image : timeline.Images()) {
        CJsonObject object = Event("image", image.handOverTime);
        object.AddNumber("image", ++number)
            .AddText("document", image.document)
            .AddNumber("size", image.size)
            .AddText("crc32", image.crc32)
            .AddBool("handed_over", image.handedOver);
        // While end_t is null, end_phase is -1.
        AddOptionalTime(object, "end_t", image.endTime).AddNumber("end_phase", image.endPhase);
        WriteLine(out, object);
    }
}

void WriteSilences(const CTraceTimeline& timeline, std::ostream& out)
{
    long long restarts = 0;
    for (const STraceSilence& silence : timeline.Silences()) {
        CJsonObject object = Event(silence.IsRestart() ? "restart" : "lost", silence.silentTime);
        // A lost machine has neither a restart number nor a request, and leaves the restart count
        // as it was.
        if (silence.IsRestart()) {
            object.AddNumber("restart", ++restarts).AddText("request", silence.request.c_str());
        }
        // For a lost machine this equals "t", since no request came before the silence.
        object.AddNumber("request_t", silence.requestTime);
        AddOptionalTime(object, "answer_t", silence.answerTime);
        WriteLine(out, object);
    }
}

void WriteNotes(const char* name, const std::vector<STraceNote>& notes, std::ostream& out)
{
    for (const STraceNote& note : notes) {
        WriteLine(out, Event(name, note.time).AddText("text", note.text));
    }
}

void WriteOutcome(const CTraceTimeline& timeline, std::ostream& out)
{
    CJsonObject object;
    object.AddText("event", "outcome");
    if (const std::optional<STraceOutcome>& outcome = timeline.Outcome()) {
        // The keys go out as recorded, including a failure of "none", which the text output hides.
        object.AddText("outcome", outcome->outcome).AddText("failure", outcome->failure).AddText("cause", outcome->cause);
    } else {
        object.AddNull("outcome").AddNull("failure").AddNull("cause");
    }
    WriteLine(out, object);
}

} // namespace

void WriteTraceTimelineJson(const CTraceTimeline& timeline, const std::wstring& file, std::ostream& out)
{
    // end_t lets a script work out how long a silence with a null answer_t had lasted when the
    // trace stopped.
    WriteLine(out, CJsonObject()
                       .AddText("event", "trace")
                       .AddText("file", file)
                       .AddText("program", timeline.Program())
                       .AddText("version", timeline.Version())
                       .AddNumber("events", timeline.EventCount())
                       .AddNumber("skipped_lines", timeline.SkippedLines())
                       .AddNumber("end_t", timeline.EndTime()));
    for (const STraceStep& step : timeline.Steps()) {
        WriteLine(out, Event("step", step.time)
                           .AddText("step", step.step.c_str())
                           .AddNumber("image", step.image)
                           .AddNumber("count", step.count));
    }
    // These are the thinned state changes, not every answered status read.
    for (const STraceSample& sample : timeline.StateChanges()) {
        WriteLine(out, Event("state", sample.time)
                           .AddNumber("mode", sample.mode)
                           .AddNumber("phase", sample.phase)
                           .AddNumber("progress", sample.progress));
    }
    WriteImages(timeline, out);
    WriteSilences(timeline, out);
    WriteNotes("error", timeline.Errors(), out);
    WriteNotes("text", timeline.UserTexts(), out);
    WriteOutcome(timeline, out);
    // The lines end in a plain '\n', which does not flush, so the buffered rest is pushed out
    // here.
    out.flush();
}
