#pragma once
// The program's version information: named values ("\StringFileInfo\041104b0\FileVersion") that
// the build writes into the program, one "name=value" line each, in UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CVersionInfo {
public:
    explicit CVersionInfo(std::string_view block);

    // The value of the name; false when the block has no such name.
    bool QueryValue(const std::wstring& name, std::wstring& value) const;
    // The first entry of "\VarFileInfo\Translation": a language and a code page.
    bool QueryTranslation(std::uint16_t& language, std::uint16_t& codePage) const;

private:
    std::string m_block;
};

// The program's own version information; nothing when the program carries none.
std::optional<CVersionInfo> LoadOwnVersionInfo();
