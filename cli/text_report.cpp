/*
 * Writes what a command reports as lines of text on two streams. Progress either redraws one line
 * in place or writes a line per change, and remembers the open bar, its step and its last line
 * between calls. Notices and results close an open bar first, so that their text starts on a line
 * of its own.
 */
#include "cli/text_report.h"

#include "cli/exit_code.h"
#include "cli/outcome_text.h"
#include "cli/progress_line.h"
#include "cli/setup_text.h"
#include "platform/console_output.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "trace/trace_log.h"
#include "updater/machine_words.h"

namespace {

// Moves to the start of the line and clears it.
constexpr const char* kRedrawLine = "\r\x1b[K";

// Every line that is not empty moved in by two blanks.
std::wstring Indented(const std::wstring& text)
{
    // An empty line stays empty: "a\n\nb" becomes "  a\n\n  b", with no trailing blanks in the
    // middle.
    std::wstring indented;
    bool lineStart = true;
    for (const wchar_t c : text) {
        if (lineStart && c != L'\n') {
            indented += L"  ";
        }
        indented += c;
        lineStart = c == L'\n';
    }
    return indented;
}

std::wstring ImageLine(const SImageCheck& image)
{
    const std::wstring machineVersion = image.machineVersion.empty() ? L"----" : image.machineVersion;
    return FormatText(LoadString(kStringCliImageLine).c_str(), ImageLabel(image.unitId, image.isMain).c_str(),
                      machineVersion.c_str(), image.imageVersion.c_str(), ActionText(image.action).c_str());
}

bool IsSuccess(int exitCode)
{
    return exitCode == kExitOk || exitCode == kExitUpToDate;
}

// The text in the user's locale, and a line end.
void WriteLines(std::ostream& out, const std::wstring& text)
{
    TraceUserText(text);
    out << ToPrintedText(text) << '\n';
    // Flushing shows the line at once and keeps the order when both streams go to the same
    // terminal.
    out.flush();
}

} // namespace

// Both streams are held by reference and must outlive the report.
CTextReport::CTextReport(std::ostream& out, std::ostream& err, bool interactive)
    : m_out(out), m_err(err), m_bInteractive(interactive), m_bBarOpen(false), m_nBarStep(0), m_bFinishingShown(false)
{
}

void CTextReport::Machine(const SMachineReport& machine)
{
    WriteLines(m_out, FormatText(L"%s (%s)", machine.queue.c_str(), machine.connection.c_str()));
    for (const SImageCheck& image : machine.check.images) {
        WriteLines(m_out, ImageLine(image));
    }
    if (machine.withStatus) {
        WriteLines(m_out, Indented(CheckText(machine.check)));
    }
}

void CTextReport::SetupMachine(const SSetupReport& setup)
{
    WriteLines(m_out, FormatText(LoadString(kStringSetupMachine).c_str(), Utf8ToWide(setup.machine.identity.serial).c_str(),
                                 Utf8ToWide(setup.machine.nodePath).c_str()));
    WriteLines(m_out, SetupActionText(setup));
    WriteLines(m_out, SetupAccessText(setup.access));
}

void CTextReport::Progress(const SInstallProgress& progress, const FirmwareImage* image)
{
    if (progress.stage == InstallStage::kFinishing) {
        // The flag lets repeated reports of this stage write their line once, and the return below
        // keeps them from drawing a bar.
        if (!m_bFinishingShown) {
            EndBar();
            WriteLines(m_out, LoadString(kStringCheckingVersion));
            m_bFinishingShown = true;
        }
        return;
    }
    // A bar of its own for each image.
    if (progress.step != m_nBarStep) {
        EndBar();
        m_nBarStep = progress.step;
    }
    const std::wstring line = FormatProgressLine(progress, image);
    // A report that formats to the same line is dropped, so output that is not a terminal does not
    // fill with repeats.
    if (line != m_strLastLine) {
        DrawBar(line);
        m_strLastLine = line;
    }
}

void CTextReport::DrawBar(const std::wstring& line)
{
    if (m_bInteractive) {
        // This path does not go through WriteLines, so it traces the text itself. It also leaves
        // out the line feed, which EndBar has to write as long as m_bBarOpen is set.
        TraceUserText(line);
        m_out << kRedrawLine << ToPrintedText(line);
        m_out.flush();
        m_bBarOpen = true;
    } else {
        WriteLines(m_out, line);
    }
}

void CTextReport::EndBar()
{
    if (m_bBarOpen) {
        m_out << '\n';
        m_bBarOpen = false;
    }
    // With the last line forgotten, the next progress report draws its bar again even if the text
    // is the same, as after a notice in the middle of an image.
    m_strLastLine.clear();
}

void CTextReport::Notice(const char*, const std::wstring& message)
{
    EndBar();
    WriteLines(m_out, message);
}

void CTextReport::Result(const SCommandResult& result)
{
    EndBar();
    // A command whose output is already complete can pass an empty message, as trace show does,
    // and no blank line follows.
    if (!result.message.empty()) {
        WriteLines(IsSuccess(result.exitCode) ? m_out : m_err, result.message);
    }
}

void CTextReport::Version(const SVersionReport& version)
{
    std::wstring text = FormatText(LoadString(kStringCliVersion).c_str(), LoadString(kStringAppTitle).c_str(),
                                   version.version.c_str(), version.fileVersion.c_str()) +
                        L"\n" + LoadString(kStringCliVersionImages);
    for (const FirmwareImage& image : version.images) {
        text += L"\n" + FormatText(LoadString(kStringCliVersionImageLine).c_str(),
                                   ImageLabel(image.unitId, image.isMain).c_str(), image.version.c_str());
    }
    WriteLines(m_out, text);
}
