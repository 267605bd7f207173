#include "app/install_failed_message.h"

#include "resources/string_table.h"
#include "updater/install_failure_text.h"

std::wstring InstallFailedMessage(const SInstallResult& result)
{
    std::wstring message = LoadString(kStringInstallFailed);
    // The error phase's text follows even when it is empty, as the machine's own report.
    if (result.failure == InstallFailure::kErrorPhase) {
        return message + L"\n\n" + result.errorText;
    }
    const std::wstring detail = InstallFailureText(result);
    return detail.empty() ? message : message + L"\n\n" + detail;
}
