#pragma once
// The version resource the system keeps in a program file (Windows's VERSIONINFO), read with the
// system's own reader (GetFileVersionInfoW, VerQueryValueW). Programs on other systems carry none.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class CFileVersionInfo {
public:
    // The running program's version resource; nothing when its file has none.
    static std::optional<CFileVersionInfo> ReadOwn();

    // A value of the resource, by its path, as text: "\" gives the fixed file version ("3.1.0.0"),
    // "\VarFileInfo\Translation" its first entry as eight hexadecimal digits ("041104b0"), and
    // "\StringFileInfo\<translation>\<name>" the string. False when the resource has no such value.
    bool QueryValue(const std::wstring& path, std::wstring& value) const;

private:
    explicit CFileVersionInfo(std::vector<std::byte> block) : m_block(std::move(block)) {}

    std::vector<std::byte> m_block;
};
