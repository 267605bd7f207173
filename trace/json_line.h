#pragma once
// One JSON object line as the terminal front end writes it (see CJsonObject), read back: the texts,
// numbers and flags of its own members; members holding arrays or objects are passed over.

#include <map>
#include <optional>
#include <string>

class CJsonLine {
public:
    // Nothing when the line is not one JSON object.
    static std::optional<CJsonLine> Parse(const std::string& line);

    // The member's text (a string's, or a number's or a flag's as written); empty when it has none.
    std::wstring Text(const std::string& key) const;
    // The member's whole number; fallback when it has none.
    long long Number(const std::string& key, long long fallback = -1) const;

private:
    std::map<std::string, std::string> m_members;  // the values as UTF-8, strings unescaped
};
