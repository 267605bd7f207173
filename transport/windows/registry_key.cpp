/*
 * Wraps one registry handle at a time and reads subkey names and string values through it. A key
 * is opened first, either below a root or below another open key, and the reads then use the
 * handle that Open stored. The destructor closes it. Each read reports failure through its return
 * value and writes the caller's text only once the registry call has succeeded, so a failed read
 * leaves that text as it was.
 */
#include "transport/windows/registry_key.h"

#include <vector>

#include "platform/text.h"

namespace {

constexpr DWORD kKeyNameCharacters = 256;
constexpr DWORD kShortValueBytes = 256;

} // namespace

CRegistryKey::~CRegistryKey()
{
    if (m_hKey) {
        RegCloseKey(m_hKey);
    }
}

bool CRegistryKey::Open(HKEY root, const std::wstring& subKey)
{
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    return RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &m_hKey) == ERROR_SUCCESS;
}

bool CRegistryKey::Open(const CRegistryKey& parent, const std::wstring& subKey)
{
    return parent.m_hKey && Open(parent.m_hKey, subKey);
}

SubKeyRead CRegistryKey::SubKeyName(DWORD index, std::wstring& name) const
{
    wchar_t buffer[kKeyNameCharacters];
    DWORD length = kKeyNameCharacters;
    // length goes in as the buffer's capacity with the terminator and comes back as the name's
    // length without it, so the longest name that fits has 255 characters.
    const LONG result = RegEnumKeyExW(m_hKey, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) {
        return SubKeyRead::kEnd;
    }
    if (result != ERROR_SUCCESS) {
        return SubKeyRead::kFailed;
    }
    name.assign(buffer, length);
    return SubKeyRead::kFound;
}

bool CRegistryKey::ReadShortText(const wchar_t* valueName, RegistryText storage, std::wstring& text) const
{
    // One byte more than a value may take, so that every text read ends in a terminator.
    alignas(wchar_t) char buffer[kShortValueBytes + sizeof(wchar_t)] = {};
    DWORD size = kShortValueBytes;
    DWORD type = 0;
    const LONG result = storage == RegistryText::kWide
        ? RegQueryValueExW(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size)
        : RegQueryValueExA(m_hKey, WideToAnsi(valueName).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                           &size);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    text = storage == RegistryText::kWide ? std::wstring(reinterpret_cast<const wchar_t*>(buffer))
                                          : AnsiToWide(buffer, size);
    return true;
}

bool CRegistryKey::ReadText(const wchar_t* valueName, std::wstring& text) const
{
    DWORD size = 0;
    DWORD type = 0;
    const LONG sized = RegQueryValueExW(m_hKey, valueName, nullptr, &type, nullptr, &size);
    if (sized != ERROR_SUCCESS && sized != ERROR_MORE_DATA) {
        return false;
    }
    if (size == 0) {
        text.clear();
        return true;
    }
    // The extra character stays zero, so the text ends even when the stored value has no
    // terminator: 10 bytes give 6 characters, of which the read fills at most 5.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type == REG_SZ) {
        text = buffer.data();
    }
    return true;
}
