#include "cli/progress_line.h"

#include <algorithm>

#include "cli/machine_words.h"
#include "platform/text.h"
#include "protocol/remote_controller.h"

namespace {

constexpr std::uint32_t kFullProgress = 100;

std::wstring StepText(const SInstallProgress& progress)
{
    return progress.count > 0 ? FormatText(L"%d/%d", progress.step, progress.count) : std::wstring(L"-");
}

std::wstring Bar(int percent)
{
    const int filled = percent * kProgressBarWidth / static_cast<int>(kFullProgress);
    return L"[" + std::wstring(static_cast<std::size_t>(filled), L'#') +
           std::wstring(static_cast<std::size_t>(kProgressBarWidth - filled), L'-') + L"]";
}

} // namespace

int ProgressPercent(std::uint32_t state)
{
    if (state == kNoStatus || StateMode(state) != kModeUpdate) {
        return 0;
    }
    return static_cast<int>(std::min(StateProgress(state), kFullProgress));
}

std::wstring FormatProgressLine(const SInstallProgress& progress, const FirmwareImage* image)
{
    std::wstring line = StepText(progress) + L"  ";
    if (image != nullptr) {
        line += ImageLabel(image->unitId, image->isMain) + L" " + image->version + L"  ";
    }
    const int percent = ProgressPercent(progress.state);
    return line + Bar(percent) + FormatText(L" %3d%%  ", percent) + PhaseText(PhaseOf(progress.state));
}
