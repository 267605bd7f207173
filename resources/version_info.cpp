#include "resources/version_info.h"

#include <charconv>

#include "platform/text.h"
#include "resources/resource.h"

CVersionInfo::CVersionInfo(std::string_view block)
    : m_block(block)
{
}

bool CVersionInfo::QueryValue(const std::wstring& name, std::wstring& value) const
{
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
    if (!QueryValue(L"\\VarFileInfo\\Translation", value) || value.size() != 8) {
        return false;
    }
    const std::string digits = WideToUtf8(value);
    const auto parseHalf = [&digits](std::size_t at, std::uint16_t& half) {
        const char* end = digits.data() + at + 4;
        const auto result = std::from_chars(digits.data() + at, end, half, 16);
        return result.ec == std::errc() && result.ptr == end;
    };
    return parseHalf(0, language) && parseHalf(4, codePage);
}

std::optional<CVersionInfo> LoadOwnVersionInfo()
{
    const auto resource = FindResource("VERSION", 1);
    if (!resource || resource->empty()) {
        return std::nullopt;
    }
    return CVersionInfo(std::string_view(reinterpret_cast<const char*>(resource->data()), resource->size()));
}
