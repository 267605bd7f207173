#include "trace/json_object.h"

#include <cstdio>

#include "platform/text.h"

namespace {

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

} // namespace

CJsonObject& CJsonObject::AddText(const char* key, const std::wstring& text)
{
    return AddMember(key, Quoted(WideToUtf8(text)));
}

CJsonObject& CJsonObject::AddText(const char* key, const char* text)
{
    return AddMember(key, Quoted(text));
}

CJsonObject& CJsonObject::AddNumber(const char* key, long long number)
{
    return AddMember(key, std::to_string(number));
}

CJsonObject& CJsonObject::AddBool(const char* key, bool value)
{
    return AddMember(key, value ? "true" : "false");
}

CJsonObject& CJsonObject::AddNull(const char* key)
{
    return AddMember(key, "null");
}

CJsonObject& CJsonObject::AddNumbers(const char* key, const std::vector<long long>& numbers)
{
    std::string array;
    for (const long long number : numbers) {
        array += (array.empty() ? "" : ",") + std::to_string(number);
    }
    return AddMember(key, "[" + array + "]");
}

CJsonObject& CJsonObject::AddObjects(const char* key, const std::vector<CJsonObject>& objects)
{
    std::string array;
    for (const CJsonObject& object : objects) {
        array += (array.empty() ? "" : ",") + object.Text();
    }
    return AddMember(key, "[" + array + "]");
}

std::string CJsonObject::Text() const
{
    return "{" + m_strMembers + "}";
}

CJsonObject& CJsonObject::AddMember(const char* key, const std::string& value)
{
    if (!m_strMembers.empty()) {
        m_strMembers += ",";
    }
    m_strMembers += Quoted(key) + ":" + value;
    return *this;
}
