// The thread's locale stands in for its ANSI code page on POSIX systems.
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "platform/environment.h"

namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

} // namespace


// Decodes at most maxBytes bytes and ends at the first zero byte, so text that fills that space
// needs no terminator. Null gives an empty string.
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
            // A failed mbrtowc leaves the state undefined or in mid-character, so the next byte
            // must start afresh.
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        wide += c;
        at += used;
    }
    return wide;
}


// A character the locale cannot encode becomes a single '?', and the conversion goes on with a
// fresh state.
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


// Counts terminal columns: a double-width character adds 2, while wcwidth's 0 and -1 are both
// raised to 1.
int DisplayWidth(const std::wstring& text)
{
    int width = 0;
    for (const wchar_t c : text) {
        width += std::max(wcwidth(c), 1);
    }
    return width;
}


// The first non-empty variable wins: with LC_ALL and LC_MESSAGES empty, LANG decides. Empty when
// all three are.
std::string GetUserMessagesLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = ReadEnvironmentVariable(variable);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}
