#pragma once
// One JSON object built member by member and written on one line, its texts in UTF-8.

#include <string>
#include <vector>

class CJsonObject {
public:
    CJsonObject& AddText(const char* key, const std::wstring& text);
    CJsonObject& AddText(const char* key, const char* text);
    CJsonObject& AddNumber(const char* key, long long number);
    CJsonObject& AddBool(const char* key, bool value);
    CJsonObject& AddNull(const char* key);
    CJsonObject& AddNumbers(const char* key, const std::vector<long long>& numbers);
    CJsonObject& AddObjects(const char* key, const std::vector<CJsonObject>& objects);

    // "{...}" without a line end.
    std::string Text() const;

private:
    CJsonObject& AddMember(const char* key, const std::string& value);

    std::string m_strMembers;
};
