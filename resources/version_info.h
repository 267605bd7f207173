#pragma once
// The program's version information: named values ("\StringFileInfo\041104b0\FileVersion"). Every
// program carries a block of them that the build writes into it, one "name=value" line each, in
// UTF-8; a Windows program built with a version resource has the same values there, read by the
// system, and those are the ones taken.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_version_info.h"

class CVersionInfo {
public:
    explicit CVersionInfo(std::string_view block);
    explicit CVersionInfo(CFileVersionInfo resource);

    // The value of the name; false when the block has no such name.
    bool QueryValue(const std::wstring& name, std::wstring& value) const;
    // The first entry of "\VarFileInfo\Translation": a language and a code page.
    bool QueryTranslation(std::uint16_t& language, std::uint16_t& codePage) const;
    // A value of the strings of the first translation ("\StringFileInfo\041104b0\NAME"); false when
    // the block has no translation or no such value.
    bool QueryStringValue(const wchar_t* name, std::wstring& value) const;

private:
    std::string m_block;
    // The version resource, when the values come from there.
    std::optional<CFileVersionInfo> m_resource;
};

// The version as the About box shows it: "3.10" for the file version 3.1.0.0 (the third part follows
// the second without a separator); a version of fewer parts as it stands.
std::wstring DisplayVersion(const std::wstring& fileVersion);
// Shown in place of a version the information does not give.
inline constexpr const wchar_t* kUnreadVersion = L"----";

// The program's own version information: its version resource when it has one, else its block;
// nothing when the program carries neither.
std::optional<CVersionInfo> LoadOwnVersionInfo();
// The program's own file version ("3.1.0.0"); kUnreadVersion when it carries none.
std::wstring OwnFileVersion();
