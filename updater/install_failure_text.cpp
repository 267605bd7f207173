#include "updater/install_failure_text.h"

#include "resources/string_table.h"
#include "updater/failure_cause_text.h"

namespace {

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

std::wstring InstallFailureText(const SInstallResult& result)
{
    const int id = FailureStringId(result.failure);
    if (id == 0) {
        return {};
    }
    std::wstring text = LoadString(id);
    if (result.cause != FailureCause::kNone) {
        text += L"\n\n" + FailureCauseText(result.cause);
    }
    return text;
}
