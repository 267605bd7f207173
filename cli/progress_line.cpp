/*
 * Joins the step, the image if known, a bar, the percentage and the phase into one line of text.
 */
#include "cli/progress_line.h"

#include "platform/text.h"
#include "updater/machine_words.h"

namespace {

constexpr int kFullProgress = 100;

std::wstring StepText(const SInstallProgress& progress)
{
    // A count of 0 gives "-" instead of "0/0".
    return progress.count > 0 ? FormatText(L"%d/%d", progress.step, progress.count) : std::wstring(L"-");
}

std::wstring Bar(int percent)
{
    // Rounds down, so 50 fills 15 of 30 places and 99 only 29. The percentage has to be within 0
    // to 100 so that neither length turns negative.
    const int filled = percent * kProgressBarWidth / kFullProgress;
    return L"[" + std::wstring(static_cast<std::size_t>(filled), L'#') +
           std::wstring(static_cast<std::size_t>(kProgressBarWidth - filled), L'-') + L"]";
}

} // namespace

std::wstring FormatProgressLine(const SInstallProgress& progress, const FirmwareImage* image)
{
    std::wstring line = StepText(progress) + L"  ";
    if (image != nullptr) {
        line += ImageLabel(image->unitId, image->isMain) + L" " + image->version + L"  ";
    }
    return line + Bar(progress.percent) + FormatText(L" %3d%%  ", progress.percent) + PhaseText(progress.machinePhase);
}
