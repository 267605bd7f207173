#pragma once
// A registry key opened for reading, and the few reads the device and port look-ups make.

#include "platform/win32/windows_api.h"

#include <string>

// How a value's text is stored: wide characters, or bytes in the thread's ANSI code page.
enum class RegistryText { kWide, kAnsi };

enum class SubKeyRead { kFound, kEnd, kFailed };

class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opens the subkey of root (or of an open key) for reading; an open key is closed first.
    bool Open(HKEY root, const std::wstring& subKey);
    bool Open(const CRegistryKey& parent, const std::wstring& subKey);

    // The name of subkey number index, read into a buffer of 256 characters: kEnd after the last,
    // kFailed when the enumeration fails or the name does not fit.
    SubKeyRead SubKeyName(DWORD index, std::wstring& name) const;
    // A string value read into a buffer of 256 bytes; false when it is missing, not a string or
    // does not fit.
    bool ReadShortText(const wchar_t* valueName, RegistryText storage, std::wstring& text) const;
    // A string value of any length. True also for an empty value (text emptied) and for a value of
    // another type (text left as it was); false when the value cannot be read.
    bool ReadText(const wchar_t* valueName, std::wstring& text) const;

private:
    HKEY m_hKey = nullptr;
};
