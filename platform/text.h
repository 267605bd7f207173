#pragma once
// Wide text and the conversions the program needs.
//
// Texts to and from the machine go through the calling thread's locale (its LC_CTYPE, as set with
// uselocale or setlocale): that locale plays the role of the thread's ANSI code page. On Windows
// they go through the thread's ANSI code page itself (CP_THREAD_ACP). Names of objects shared
// between processes are always UTF-8, whatever the locale. Wide strings are UTF-16 where wchar_t
// has 16 bits (Windows), code points elsewhere.

#include <cstddef>
#include <string>

// Converts at most maxBytes bytes of text, up to its first NUL, from the thread's locale.
// A byte sequence the locale cannot decode becomes U+FFFD and conversion goes on after it; on
// Windows it becomes the code page's own replacement (U+30FB in Shift-JIS).
std::wstring AnsiToWide(const char* text, std::size_t maxBytes);

// Converts to the thread's locale; a character the locale cannot encode becomes '?'.
std::string WideToAnsi(const std::wstring& text);

// UTF-8 of the text; a value that is no Unicode scalar value becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);

// The text of UTF-8 bytes; a byte that does not start or continue a well-formed sequence (overlong
// forms and surrogates included) becomes U+FFFD and decoding goes on after it.
std::wstring Utf8ToWide(const std::string& text);
// Whether the texts are equal when compared character by character without regard to case.
bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b);
// UTF-16 code units of the text (surrogate pairs above U+FFFF); a value that is no Unicode scalar
// value becomes U+FFFD.
std::u16string WideToUtf16(const std::wstring& text);
// The text of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::wstring Utf16ToWide(const std::u16string& text);

// printf-style formatting in which %s and %c take a wide string and a wide character, as the
// program's texts are written; the other conversions are those of printf. The text has no length
// limit; it is empty when an argument cannot be converted (a narrow %hs string that the thread's
// locale cannot decode).
std::wstring FormatText(const wchar_t* format, ...);

// The columns the text takes on a terminal in the thread's locale (two for a wide character);
// a character the locale cannot show counts as one. On Windows, where the console shows every
// character, East Asian wide characters count two whatever the code page.
int DisplayWidth(const std::wstring& text);

// The name of the user's locale for messages: LC_ALL, else LC_MESSAGES, else LANG, the first that
// is set and not empty; empty when none is. On Windows the user's UI language (GetUserDefaultUILanguage)
// as language and territory, such as "ja_JP".
std::string GetUserMessagesLocale();
