#pragma once
// One JSON object built member by member and written on one line, its texts in UTF-8. Every member
// is appended in place to one text, so that an object costs few allocations: the trace builds one
// for every port operation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends the number in decimal.
void AppendDecimal(std::string& text, long long number);
// Appends the bytes as lower-case hex, two digits each.
void AppendHex(std::string& text, const void* bytes, std::size_t count);
// Appends the number as eight lower-case hex digits.
void AppendHex32(std::string& text, std::uint32_t number);

class CJsonObject {
public:
    CJsonObject& AddText(const char* key, const std::wstring& text);
    CJsonObject& AddText(const char* key, std::string_view text);
    CJsonObject& AddNumber(const char* key, long long number);
    CJsonObject& AddBool(const char* key, bool value);
    CJsonObject& AddNull(const char* key);
    // Bytes as a text of lower-case hex, two digits each.
    CJsonObject& AddHex(const char* key, const void* bytes, std::size_t count);
    // A number as a text of eight lower-case hex digits.
    CJsonObject& AddHex32(const char* key, std::uint32_t number);
    CJsonObject& AddNumbers(const char* key, const std::vector<long long>& numbers);
    CJsonObject& AddObjects(const char* key, const std::vector<CJsonObject>& objects);

    // Room for members of this many characters in all, so that building them allocates no more.
    void Reserve(std::size_t size) { m_strMembers.reserve(size); }
    // "{...}" without a line end.
    std::string Text() const;
    // Appends "{...}" to text.
    void AppendTo(std::string& text) const;

private:
    // Appends the member's key; its value is appended to m_strMembers next.
    void AddKey(const char* key);

    std::string m_strMembers;
};
