/*
 * Builds the text for a failed install from string table entries, with the transport's cause after
 * a blank line when there is one. A damaged image takes its own path because its text names the
 * image.
 */
#include "updater/install_failure_text.h"

#include <iterator>

#include "platform/text.h"
#include "resources/string_table.h"
#include "updater/failure_cause_text.h"

namespace {

// In the order of the image table.
constexpr int kImageLabelIds[] = {kStringCliImageMainBoot, kStringCliImageMainFirmware, kStringCliImageChangerBoot,
                                  kStringCliImageChangerFirmware};
// Labels are looked up by table row, so a row added without a label must not compile.
static_assert(std::size(kImageLabelIds) == kFirmwareImageTable.size());

int FailureStringId(InstallFailure failure)
{
    switch (failure) {
    case InstallFailure::kSendFailed:
        return kStringSendFailed;
    case InstallFailure::kImageLost:
        return kStringImageLost;
    case InstallFailure::kRequestFailed:
        return kStringRequestFailed;
    case InstallFailure::kNotFinished:
        return kStringNotFinished;
    default:
        return 0;
    }
}

} // namespace

std::wstring CarriedImageLabel(std::size_t row)
{
    // A row of -1 cast to size_t becomes the largest value, fails this test and gives an empty
    // label.
    return row < std::size(kImageLabelIds) ? LoadString(kImageLabelIds[row]) : std::wstring();
}

std::wstring InstallFailureText(const SInstallResult& result)
{
    if (result.failure == InstallFailure::kDamagedImage) {
        return FormatText(LoadString(kStringCarriedImageDamaged).c_str(),
                          CarriedImageLabel(static_cast<std::size_t>(result.row)).c_str());
    }
    const int id = FailureStringId(result.failure);
    // Failures without an entry return here, before a cause could be added.
    if (id == 0) {
        return {};
    }
    std::wstring text = LoadString(id);
    if (result.cause != FailureCause::kNone) {
        text += L"\n\n" + FailureCauseText(result.cause);
    }
    return text;
}
