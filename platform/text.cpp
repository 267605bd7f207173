#include "platform/text.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalarValue(c)) {
        c = kReplacementCharacter;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::wstring AnsiToWide(const char* text, std::size_t maxBytes)
{
    std::wstring wide;
    if (text == nullptr) {
        return wide;
    }
    const std::size_t length = strnlen(text, maxBytes);
    std::mbstate_t state{};
    std::size_t at = 0;
    while (at < length) {
        wchar_t c = 0;
        const std::size_t used = std::mbrtowc(&c, text + at, length - at, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            // An undecodable or cut-off sequence: mark it and go on with the next byte.
            wide += kReplacementCharacter;
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        wide += c;
        at += used;
    }
    return wide;
}

std::string WideToAnsi(const std::wstring& text)
{
    std::string ansi;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : text) {
        const std::size_t count = std::wcrtomb(bytes, c, &state);
        if (count == static_cast<std::size_t>(-1)) {
            ansi += '?';
            state = std::mbstate_t{};
            continue;
        }
        ansi.append(bytes, count);
    }
    return ansi;
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (wchar_t c : text) {
        AppendUtf8(utf8, static_cast<char32_t>(c));
    }
    return utf8;
}

std::u16string WideToUtf16(const std::wstring& text)
{
    std::u16string utf16;
    utf16.reserve(text.size());
    for (wchar_t wide : text) {
        char32_t c = static_cast<char32_t>(wide);
        if (!IsScalarValue(c)) {
            c = kReplacementCharacter;
        }
        if (c < 0x10000) {
            utf16 += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            utf16 += static_cast<char16_t>(0xD800 | (c >> 10));
            utf16 += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
    }
    return utf16;
}

std::wstring Utf16ToWide(const std::u16string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool lowFollows = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (high && lowFollows) {
            wide += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            wide += kReplacementCharacter;
        } else {
            wide += static_cast<wchar_t>(unit);
        }
    }
    return wide;
}
