// The user's temporary directory lies in the user's profile, whose access only the user (and the
// administrators) have; the directory and file made here inherit it.
#include "platform/private_temp_file.h"

#include <random>

#include "platform/win32/windows_api.h"

#include "platform/text.h"

namespace {

constexpr int kRandomCharacters = 6;
constexpr int kAttempts = 100;

HANDLE HandleOf(SystemFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

std::wstring TemporaryDirectory()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return length > 0 && length <= MAX_PATH ? std::wstring(path, length) : std::wstring();
}

std::wstring RandomCharacters()
{
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
    std::wstring characters;
    for (int i = 0; i < kRandomCharacters; ++i) {
        characters += kAlphabet[pick(random)];
    }
    return characters;
}

// A new directory of the prefix and random characters in the temporary directory; empty when
// none could be made.
std::wstring MakeFreshDirectory(const std::wstring& prefix)
{
    const std::wstring parent = TemporaryDirectory();
    if (parent.empty()) {
        return {};
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::wstring directory = parent + prefix + RandomCharacters();
        if (CreateDirectoryW(directory.c_str(), nullptr)) {
            return directory;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

} // namespace

bool CPrivateTempFile::Create(const std::string& prefix, const std::string& fileName)
{
    Remove();
    const std::wstring directory = MakeFreshDirectory(Utf8ToWide(prefix));
    if (directory.empty()) {
        return false;
    }
    const std::wstring path = directory + L"\\" + Utf8ToWide(fileName);
    m_strDirectory = WideToUtf8(directory);
    m_strPath = WideToUtf8(path);
    // Readers may open it while it is still open here.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Remove();
        return false;
    }
    m_hFile = reinterpret_cast<SystemFile>(file);
    return true;
}

bool CPrivateTempFile::Close()
{
    if (m_hFile == kNoSystemFile) {
        return false;
    }
    const bool closed = CloseHandle(HandleOf(m_hFile)) != FALSE;
    m_hFile = kNoSystemFile;
    return closed;
}

void CPrivateTempFile::Remove()
{
    Close();
    if (!m_strPath.empty()) {
        DeleteFileW(Utf8ToWide(m_strPath).c_str());
        m_strPath.clear();
    }
    if (!m_strDirectory.empty()) {
        RemoveDirectoryW(Utf8ToWide(m_strDirectory).c_str());
        m_strDirectory.clear();
    }
}
