/*
 * Reads the version resource of the running program's own file and answers queries on it. ReadOwn
 * finds the path, loads the whole resource into one block and hands that to the object; QueryValue
 * then looks up paths inside the block without touching the file again. The root and translation
 * paths hold binary data, which is turned into text, while other paths are read as strings.
 */
#include "platform/file_version_info.h"

#include "platform/win32/windows_api.h"

#include <cwchar>
#include <iterator>

namespace {

constexpr const wchar_t* kRootPath = L"\\";
constexpr const wchar_t* kTranslationPath = L"\\VarFileInfo\\Translation";

std::wstring OwnFilePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the buffer's size is returned, so only a smaller
        // length is a whole path. Otherwise the buffer doubles: 260, 520, 1040 characters.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring FixedFileVersion(const VS_FIXEDFILEINFO& fixed)
{
    wchar_t text[48];
    std::swprintf(text, std::size(text), L"%u.%u.%u.%u", HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                  HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS));
    return text;
}

// A translation entry is a language and a code page, 16 bits each.
std::wstring FirstTranslation(const WORD* entry)
{
    // Room for eight hexadecimal digits and the null: the words 0x0411 and 0x04B0 give "041104b0",
    // the form in which string table paths name a translation.
    wchar_t text[9];
    std::swprintf(text, std::size(text), L"%04x%04x", entry[0], entry[1]);
    return text;
}

} // namespace

std::optional<CFileVersionInfo> CFileVersionInfo::ReadOwn()
{
    const std::wstring path = OwnFilePath();
    DWORD ignored = 0;
    const DWORD size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<std::byte> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return std::nullopt;
    }
    return CFileVersionInfo(std::move(block));
}

bool CFileVersionInfo::QueryValue(const std::wstring& path, std::wstring& value) const
{
    void* data = nullptr;
    UINT length = 0;
    // The data pointer leads into m_block, so each branch copies its result into value. On failure
    // value is left as it was.
    if (!VerQueryValueW(m_block.data(), path.c_str(), &data, &length) || data == nullptr) {
        return false;
    }
    if (path == kRootPath) {
        if (length < sizeof(VS_FIXEDFILEINFO)) {
            return false;
        }
        value = FixedFileVersion(*static_cast<const VS_FIXEDFILEINFO*>(data));
    } else if (path == kTranslationPath) {
        if (length < 2 * sizeof(WORD)) {
            return false;
        }
        value = FirstTranslation(static_cast<const WORD*>(data));
    } else {
        // A string's length counts characters, its terminating zero included or not.
        const auto* text = static_cast<const wchar_t*>(data);
        value.assign(text, wcsnlen(text, length));
    }
    return true;
}
