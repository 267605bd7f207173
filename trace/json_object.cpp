/*
 * Builds JSON text by appending to one string. Each Add method writes its key through AddKey and
 * then its value into m_strMembers, which holds the members and the commas between them but not
 * the outer braces; AppendTo puts those around a copy. An object can therefore be written out and
 * still take more members. Keys are not compared, so adding one twice writes it twice.
 */
#include "trace/json_object.h"

#include <charconv>

#include "platform/text.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Whether a JSON string holds the character only escaped: quotes, backslashes, control characters.
bool NeedsEscape(char c)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // count as below 0x20 and be escaped like a control character.
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

void AppendEscape(std::string& text, char c)
{
    switch (c) {
    case '"':
        text += "\\\"";
        break;
    case '\\':
        text += "\\\\";
        break;
    case '\n':
        text += "\\n";
        break;
    case '\r':
        text += "\\r";
        break;
    case '\t':
        text += "\\t";
        break;
    default:
        text += "\\u00";
        text += kHexDigits[static_cast<unsigned char>(c) >> 4];
        text += kHexDigits[static_cast<unsigned char>(c) & 0xF];
    }
}

// Appends a JSON string of UTF-8 text, the runs of plain characters between escapes at once.
void AppendQuoted(std::string& text, std::string_view value)
{
    text += '"';
    // Start of the run not yet appended. For a"b the quote at 1 appends the run "a" and its
    // escape, plain becomes 2, and the "b" is appended after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (NeedsEscape(value[i])) {
            text.append(value.substr(plain, i - plain));
            AppendEscape(text, value[i]);
            plain = i + 1;
        }
    }
    text.append(value.substr(plain));
    text += '"';
}

} // namespace

void AppendDecimal(std::string& text, long long number)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. No terminating null is written, which is why the end pointer gives the length.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, end.ptr);
}

void AppendHex(std::string& text, const void* bytes, std::size_t count)
{
    const std::size_t start = text.size();
    // Grown once to the final size, then filled by index, high digit first: 0x3F becomes "3f".
    text.resize(start + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<const unsigned char*>(bytes)[i];
        text[start + 2 * i] = kHexDigits[byte >> 4];
        text[start + 2 * i + 1] = kHexDigits[byte & 0xF];
    }
}

void AppendHex32(std::string& text, std::uint32_t number)
{
    // Split by shifting, high byte first, so the digits read as the number does whatever the
    // machine's byte order: 0x1A2B gives 00001a2b.
    const unsigned char bytes[] = {static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
                                   static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    AppendHex(text, bytes, sizeof bytes);
}

CJsonObject& CJsonObject::AddText(const char* key, const std::wstring& text)
{
    return AddText(key, WideToUtf8(text));
}

CJsonObject& CJsonObject::AddText(const char* key, std::string_view text)
{
    AddKey(key);
    AppendQuoted(m_strMembers, text);
    return *this;
}

CJsonObject& CJsonObject::AddNumber(const char* key, long long number)
{
    AddKey(key);
    AppendDecimal(m_strMembers, number);
    return *this;
}

CJsonObject& CJsonObject::AddBool(const char* key, bool value)
{
    AddKey(key);
    m_strMembers += value ? "true" : "false";
    return *this;
}

CJsonObject& CJsonObject::AddNull(const char* key)
{
    AddKey(key);
    m_strMembers += "null";
    return *this;
}

CJsonObject& CJsonObject::AddHex(const char* key, const void* bytes, std::size_t count)
{
    AddKey(key);
    m_strMembers += '"';
    AppendHex(m_strMembers, bytes, count);
    m_strMembers += '"';
    return *this;
}

CJsonObject& CJsonObject::AddHex32(const char* key, std::uint32_t number)
{
    AddKey(key);
    m_strMembers += '"';
    AppendHex32(m_strMembers, number);
    m_strMembers += '"';
    return *this;
}

CJsonObject& CJsonObject::AddNumbers(const char* key, const std::vector<long long>& numbers)
{
    AddKey(key);
    m_strMembers += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) {
            m_strMembers += ',';
        }
        AppendDecimal(m_strMembers, numbers[i]);
    }
    m_strMembers += ']';
    return *this;
}

CJsonObject& CJsonObject::AddObjects(const char* key, const std::vector<CJsonObject>& objects)
{
    AddKey(key);
    m_strMembers += '[';
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i != 0) {
            m_strMembers += ',';
        }
        objects[i].AppendTo(m_strMembers);
    }
    m_strMembers += ']';
    return *this;
}

std::string CJsonObject::Text() const
{
    std::string text;
    text.reserve(m_strMembers.size() + 2);
    AppendTo(text);
    return text;
}

void CJsonObject::AppendTo(std::string& text) const
{
    text += '{';
    text += m_strMembers;
    text += '}';
}

void CJsonObject::AddKey(const char* key)
{
    // Every member leaves at least its key here, so an empty text means the first member, which
    // takes no comma.
    if (!m_strMembers.empty()) {
        m_strMembers += ',';
    }
    AppendQuoted(m_strMembers, key);
    m_strMembers += ':';
}
