/*
 * Keeps one font request per thread; a read without a complete request returns false and leaves
 * the caller's font untouched.
 */
#include "app/dialog_font_request.h"

namespace {

thread_local DialogFont t_fontRequest{0, L""};

} // namespace

void SetDialogFontRequest(int pointSize, const std::wstring& faceName)
{
    t_fontRequest = {pointSize, faceName};
}

bool GetDialogFontRequest(DialogFont& font)
{
    if (t_fontRequest.pointSize == 0 || t_fontRequest.faceName.empty()) {
        return false;
    }
    font = t_fontRequest;
    return true;
}
