#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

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

bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point of the UTF-16 code units at i, moving i past them; an unpaired surrogate is
// U+FFFD.
template <typename String>
char32_t NextUtf16CodePoint(const String& text, std::size_t& i)
{
    const auto unit = static_cast<char32_t>(text[i++]);
    if (IsHighSurrogate(unit) && i < text.size() && IsLowSurrogate(static_cast<char32_t>(text[i]))) {
        return 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[i++]) - 0xDC00);
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacementCharacter : unit;
}

// The code point as UTF-16 code units (a surrogate pair above U+FFFF); a value that is no scalar
// value becomes U+FFFD.
template <typename String>
void AppendUtf16(String& out, char32_t c)
{
    using Unit = typename String::value_type;
    if (!IsScalarValue(c)) {
        c = kReplacementCharacter;
    }
    if (c < 0x10000) {
        out += static_cast<Unit>(c);
    } else {
        c -= 0x10000;
        out += static_cast<Unit>(0xD800 | (c >> 10));
        out += static_cast<Unit>(0xDC00 | (c & 0x3FF));
    }
}

// Wide strings hold UTF-16 where wchar_t has 16 bits (Windows), code points elsewhere.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

char32_t NextWideCodePoint(const std::wstring& text, std::size_t& i)
{
    if constexpr (kWideIsUtf16) {
        return NextUtf16CodePoint(text, i);
    } else {
        return static_cast<char32_t>(text[i++]);
    }
}

void AppendWide(std::wstring& out, char32_t c)
{
    if constexpr (kWideIsUtf16) {
        AppendUtf16(out, c);
    } else {
        out += static_cast<wchar_t>(c);
    }
}

// The length of the well-formed UTF-8 sequence at i and its value, or 0 when there is none.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    return c >= minimum && IsScalarValue(c) ? length : 0;
}

// The format with every %s and %c that has no length modifier written as %ls and %lc: the program's
// texts pass wide strings and characters there, which swprintf takes only with the 'l'.
std::wstring WidenTextConversions(std::wstring_view format)
{
    constexpr wchar_t kFlagsWidthAndPrecision[] = L"0123456789$#-+ '.*";
    constexpr wchar_t kLengthModifiers[] = L"hlLqjzt";
    std::wstring widened;
    std::size_t at = 0;
    while (at < format.size()) {
        const std::size_t percent = format.find(L'%', at);
        if (percent == std::wstring_view::npos) {
            widened += format.substr(at);
            break;
        }
        // A conversion: %, flags, width and precision, a length modifier, the conversion letter.
        const std::size_t length = format.find_first_not_of(kFlagsWidthAndPrecision, percent + 1);
        const std::size_t conversion = format.find_first_not_of(kLengthModifiers, length);
        if (conversion == std::wstring_view::npos) {
            widened += format.substr(at);
            break;
        }
        widened += format.substr(at, conversion - at);
        if (conversion == length && (format[conversion] == L's' || format[conversion] == L'c')) {
            widened += L'l';
        }
        widened += format[conversion];
        at = conversion + 1;
    }
    return widened;
}

} // namespace

std::string WideToUtf8(const std::wstring& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf8(utf8, NextWideCodePoint(text, i));
    }
    return utf8;
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, i, c);
        AppendWide(wide, length == 0 ? kReplacementCharacter : c);
        i += length == 0 ? 1 : length;
    }
    return wide;
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

std::u16string WideToUtf16(const std::wstring& text)
{
    std::u16string utf16;
    utf16.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf16(utf16, NextWideCodePoint(text, i));
    }
    return utf16;
}

std::wstring Utf16ToWide(const std::u16string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        AppendWide(wide, NextUtf16CodePoint(text, i));
    }
    return wide;
}

std::wstring FormatText(const wchar_t* format, ...)
{
    const std::wstring widenedFormat = WidenTextConversions(format);
    std::va_list arguments;
    va_start(arguments, format);
    std::wstring text(256, L'\0');
    for (;;) {
        std::va_list attempt;
        va_copy(attempt, arguments);
        errno = 0;
        const int length = std::vswprintf(text.data(), text.size(), widenedFormat.c_str(), attempt);
        va_end(attempt);
        if (length >= 0 && static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            break;
        }
        // vswprintf sets errno only when an argument cannot be converted; more room would not help.
        if (length < 0 && errno != 0) {
            text.clear();
            break;
        }
        // Too small: glibc says so with -1, mingw with the length the text needs.
        text.resize(length >= 0 ? static_cast<std::size_t>(length) + 1 : text.size() * 2);
    }
    va_end(arguments);
    return text;
}
