/*
 * Finds a dialog template in the program's resources, first in the user's language, Japanese or US
 * English, then in the one the system's own search picks. The returned span points into the loaded
 * module, so the caller frees nothing.
 */
#include "app/win32/dialog_resource.h"

#include "app/win32/windows_ui_api.h"
#include "resources/string_table.h"

namespace {

WORD UserLanguageId()
{
    return GetUserLanguage() == Language::kJapanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                                    : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

} // namespace

std::span<const std::byte> FindDialogResource(int templateId)
{
    const HINSTANCE instance = ProgramInstance();
    const LPCWSTR name = MAKEINTRESOURCEW(templateId);
    HRSRC found = FindResourceExW(instance, RT_DIALOG, name, UserLanguageId());
    if (found == nullptr) {
        found = FindResourceW(instance, name, RT_DIALOG);
    }
    const HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    // Each step passes null on, so one test covers a missing template and a failed load.
    if (data == nullptr) {
        return {};
    }
    return {static_cast<const std::byte*>(data), SizeofResource(instance, found)};
}
