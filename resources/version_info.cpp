/*
 * Finds named version values in one of two sources, a version resource read by the system or a
 * text block of "name=value" lines, and falls back to a placeholder when neither gives one. A
 * string value takes two lookups: the translation entry comes first, and its digits form part of
 * the name looked up second. The resource, when present, answers alone; a name it lacks is not
 * searched for in the block.
 */
#include "resources/version_info.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "resources/resource.h"

namespace {

std::vector<std::wstring> SplitVersion(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::size_t start = text.find_first_not_of(L" .\t\n");
    while (start != std::wstring::npos) {
        const std::size_t end = text.find_first_of(L" .\t\n", start);
        parts.push_back(text.substr(start, end - start));
        // After the last part end is npos, so this search also gives npos and ends the loop.
        start = text.find_first_not_of(L" .\t\n", end);
    }
    return parts;
}

} // namespace

CVersionInfo::CVersionInfo(std::string_view block)
    : m_block(block)
{
}

CVersionInfo::CVersionInfo(CFileVersionInfo resource)
    : m_resource(std::move(resource))
{
}

bool CVersionInfo::QueryValue(const std::wstring& name, std::wstring& value) const
{
    if (m_resource) {
        return m_resource->QueryValue(name, value);
    }
    // With the "=" in the key a name matches only as a whole, not as the beginning of a longer
    // one; the first matching line wins.
    const std::string key = WideToUtf8(name) + "=";
    std::string_view rest = m_block;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.starts_with(key)) {
            value = Utf8ToWide(std::string(line.substr(key.size())));
            return true;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

bool CVersionInfo::QueryTranslation(std::uint16_t& language, std::uint16_t& codePage) const
{
    std::wstring value;
    // Exactly eight digits, so that both halves exist at fixed places: "041104b0" gives language
    // 0x0411 and code page 0x04b0.
    if (!QueryValue(L"\\VarFileInfo\\Translation", value) || value.size() != 8) {
        return false;
    }
    const std::string digits = WideToUtf8(value);
    const auto parseHalf = [&digits](std::size_t at, std::uint16_t& half) {
        const char* end = digits.data() + at + 4;
        const auto result = std::from_chars(digits.data() + at, end, half, 16);
        // Checking the end pointer rejects a half such as "04g1", where the conversion would stop
        // early yet report success.
        return result.ec == std::errc() && result.ptr == end;
    };
    return parseHalf(0, language) && parseHalf(4, codePage);
}

bool CVersionInfo::QueryStringValue(const wchar_t* name, std::wstring& value) const
{
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    if (!QueryTranslation(language, codePage)) {
        return false;
    }
    // Two 16-bit numbers take at most four hex digits each, plus the terminating zero.
    wchar_t block[9];
    std::swprintf(block, 9, L"%04x%04x", language, codePage);
    return QueryValue(FormatText(L"\\StringFileInfo\\%s\\%s", block, name), value);
}

std::wstring DisplayVersion(const std::wstring& fileVersion)
{
    const std::vector<std::wstring> parts = SplitVersion(fileVersion);
    if (parts.size() >= 3) {
        return parts[0] + L"." + parts[1] + parts[2];
    }
    return fileVersion;
}

std::optional<CVersionInfo> LoadOwnVersionInfo()
{
    if (std::optional<CFileVersionInfo> resource = CFileVersionInfo::ReadOwn()) {
        return CVersionInfo(std::move(*resource));
    }
    const auto resource = FindResource("VERSION", 1);
    if (!resource || resource->empty()) {
        return std::nullopt;
    }
    return CVersionInfo(std::string_view(reinterpret_cast<const char*>(resource->data()), resource->size()));
}

std::wstring OwnFileVersion()
{
    const std::optional<CVersionInfo> info = LoadOwnVersionInfo();
    std::wstring version;
    if (!info || !info->QueryStringValue(L"FileVersion", version)) {
        return kUnreadVersion;
    }
    return version;
}
