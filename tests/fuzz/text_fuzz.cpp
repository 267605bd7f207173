// Texts from outside through the conversions the program reads them with: bytes in the thread's
// locale (a machine's texts), UTF-8 (CUPS), UTF-16 (the simulator's block), and wide characters of
// any value on their way out as UTF-8.
// - AnsiToWide stops at the first NUL and at its byte limit, yields no NUL and no more characters
//   than bytes, and gives the bytes back through WideToAnsi when it had nothing to replace;
// - UTF-8 that decodes without a replacement comes back byte for byte, and a decoded text survives
//   the way out and in again unchanged; the same for UTF-16;
// - a wide character that is no Unicode scalar value becomes U+FFFD on the way out, every other
//   one comes back.
//
// Input: locale byte (see fuzz_locale.h), byte limit byte (0: no limit), then the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_locale.h"
#include "tests/support/thread_locale.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool HasReplacement(const std::wstring& text)
{
    return text.find(kReplacement) != std::wstring::npos;
}

void CheckAnsi(const std::string& bytes, std::size_t limit, const char* locale)
{
    const CThreadLocale thread(locale);
    const std::wstring text = AnsiToWide(bytes.data(), limit);
    const std::string taken = bytes.substr(0, strnlen(bytes.data(), std::min(limit, bytes.size())));
    FUZZ_CHECK(text.size() <= taken.size() && text.find(L'\0') == std::wstring::npos);
    if (!HasReplacement(text)) {
        FUZZ_CHECK(WideToAnsi(text) == taken);
    }
}

void CheckUtf8(const std::string& bytes)
{
    const std::wstring text = Utf8ToWide(bytes);
    const std::string encoded = WideToUtf8(text);
    FUZZ_CHECK(Utf8ToWide(encoded) == text);
    if (!HasReplacement(text)) {
        FUZZ_CHECK(encoded == bytes);
    }
}

void CheckUtf16(const std::string& bytes)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto high = static_cast<unsigned char>(bytes[i]);
        units.push_back(static_cast<char16_t>(high << 8 | static_cast<unsigned char>(bytes[i + 1])));
    }
    const std::wstring text = Utf16ToWide(units);
    const std::u16string encoded = WideToUtf16(text);
    FUZZ_CHECK(Utf16ToWide(encoded) == text);
    if (!HasReplacement(text)) {
        FUZZ_CHECK(encoded == units);
    }
}

bool IsScalarValue(std::uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void CheckWideCharacters(const std::string& bytes)
{
    std::wstring text;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::uint32_t c = 0;
        std::memcpy(&c, bytes.data() + i, sizeof c);
        text.push_back(static_cast<wchar_t>(c));
    }
    const std::wstring back = Utf8ToWide(WideToUtf8(text));
    FUZZ_CHECK(back.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        FUZZ_CHECK(back[i] == (IsScalarValue(c) ? text[i] : kReplacement));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const char* locale = FuzzLocale(input.Byte());
    const std::uint8_t limit = input.Byte();
    const FuzzBytes rest = input.Rest();
    const std::string bytes(rest.begin(), rest.end());
    CheckAnsi(bytes, limit == 0 ? bytes.size() : limit, locale);
    CheckUtf8(bytes);
    CheckUtf16(bytes);
    CheckWideCharacters(bytes);
    return 0;
}
