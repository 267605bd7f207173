// The thread's ANSI code page (CP_THREAD_ACP, which follows SetThreadLocale) for text to and from
// the machine.
#include "platform/text.h"

#include <climits>

#include "platform/win32/windows_api.h"

std::wstring AnsiToWide(const char* text, std::size_t maxBytes)
{
    if (text == nullptr) {
        return {};
    }
    const std::size_t length = strnlen(text, maxBytes);
    if (length == 0 || length > INT_MAX) {
        return {};
    }
    const int byteCount = static_cast<int>(length);
    const int wideCount = MultiByteToWideChar(CP_THREAD_ACP, 0, text, byteCount, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
    if (wideCount > 0) {
        MultiByteToWideChar(CP_THREAD_ACP, 0, text, byteCount, wide.data(), wideCount);
    }
    return wide;
}

namespace {

// No best fit: a character the code page lacks becomes '?', never a look-alike. Code pages such as
// UTF-8 refuse the flag, and encode every character anyway.
int WideToAnsiBytes(const std::wstring& text, char* bytes, int size)
{
    const int wideCount = static_cast<int>(text.size());
    const int count =
        WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, text.data(), wideCount, bytes, size, nullptr, nullptr);
    if (count == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        return WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), wideCount, bytes, size, nullptr, nullptr);
    }
    return count;
}

// East Asian wide characters take two columns: ideographs, full-width forms, hiragana and the
// katakana that are not half-width; a surrogate pair (ideograph extensions, pictographs) too.
int CharacterWidth(wchar_t character)
{
    WORD type = 0;
    if (!GetStringTypeW(CT_CTYPE3, &character, 1, &type)) {
        return 1;
    }
    const bool wide = (type & (C3_IDEOGRAPH | C3_FULLWIDTH | C3_HIRAGANA)) != 0 ||
                      ((type & C3_KATAKANA) != 0 && (type & C3_HALFWIDTH) == 0);
    return wide ? 2 : 1;
}

bool IsHighSurrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::string WideToAnsi(const std::wstring& text)
{
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int count = WideToAnsiBytes(text, nullptr, 0);
    std::string ansi(static_cast<std::size_t>(count), '\0');
    if (count > 0) {
        WideToAnsiBytes(text, ansi.data(), count);
    }
    return ansi;
}

int DisplayWidth(const std::wstring& text)
{
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            width += 2;
            ++i;
        } else {
            width += CharacterWidth(text[i]);
        }
    }
    return width;
}

// The user's UI language as a locale name ("ja_JP"): one rule for every program, whatever its
// environment. Wine takes it from LANG.
std::string GetUserMessagesLocale()
{
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    char language[9] = {};
    char territory[9] = {};
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language, sizeof language) == 0) {
        return {};
    }
    if (GetLocaleInfoA(locale, LOCALE_SISO3166CTRYNAME, territory, sizeof territory) == 0) {
        return language;
    }
    return std::string(language) + "_" + territory;
}
