/*
 * Reads one line holding a JSON object into a flat map from member name to text, and answers
 * lookups in it as wide text or as a whole number. Parse walks the line once with a cursor class
 * whose methods each move a shared position forward, so they must be called in the order of the
 * grammar. Any malformed part makes the whole parse fail; no partial result is returned.
 */
#include "trace/json_line.h"

#include <cstdlib>

#include "platform/text.h"

namespace {

class CReader {
public:
    explicit CReader(const std::string& text) : m_text(text), m_at(0) {}

    // On a mismatch only blanks are passed, so the caller can try another character at the same
    // place.
    bool Take(char expected)
    {
        SkipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == expected) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Peek(char expected)
    {
        SkipBlanks();
        return m_at < m_text.size() && m_text[m_at] == expected;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_at == m_text.size();
    }
    // A string after its opening quote, unescaped to UTF-8.
    std::optional<std::string> String();
    // A number, true, false or null as written.
    std::optional<std::string> Word();
    // An array or object, passed over whole.
    bool SkipNested();

private:
    // A newline is not a blank here: a line passed with its '\n' still on fails at AtEnd, while a
    // trailing '\r' is accepted.
    void SkipBlanks()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    bool Escape(std::string& out);

    // A reference, so the text must outlive the reader.
    const std::string& m_text;
    std::size_t m_at;
};

bool CReader::Escape(std::string& out)
{
    if (m_at >= m_text.size()) {
        return false;
    }
    const char c = m_text[m_at++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'u': {
        if (m_at + 4 > m_text.size()) {
            return false;
        }
        const std::string hex = m_text.substr(m_at, 4);
        char* end = nullptr;
        const unsigned long codePoint = std::strtoul(hex.c_str(), &end, 16);
        // Fewer than four hex digits stop the conversion early: "00g1" ends after two and is
        // refused.
        if (end != hex.c_str() + 4) {
            return false;
        }
        m_at += 4;
        out += WideToUtf8(std::wstring(1, static_cast<wchar_t>(codePoint)));
        return true;
    }
    default:
        return false;
    }
}

std::optional<std::string> CReader::String()
{
    std::string out;
    while (m_at < m_text.size()) {
        const char c = m_text[m_at++];
        if (c == '"') {
            return out;
        }
        if (c == '\\' && !Escape(out)) {
            return std::nullopt;
        }
        // The backslash itself is dropped; Escape has already appended what it stands for.
        if (c != '\\') {
            out += c;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CReader::Word()
{
    SkipBlanks();
    const std::size_t start = m_at;
    while (m_at < m_text.size() && m_text[m_at] != ',' && m_text[m_at] != '}' && m_text[m_at] != ' ') {
        ++m_at;
    }
    if (m_at == start) {
        return std::nullopt;
    }
    return m_text.substr(start, m_at - start);
}

// Starts on the opening bracket, which Peek left unread, so depth is 1 after the first character.
// Strings are read whole so that brackets inside them don't count: [{"a":"]"}] goes 1, 2, 1, 0.
// The two kinds of bracket share one count.
bool CReader::SkipNested()
{
    int depth = 0;
    while (m_at < m_text.size()) {
        const char c = m_text[m_at++];
        if (c == '"' && !String()) {
            return false;
        }
        depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
        if (depth == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<CJsonLine> CJsonLine::Parse(const std::string& line)
{
    CReader reader(line);
    CJsonLine parsed;
    if (!reader.Take('{')) {
        return std::nullopt;
    }
    bool first = true;
    while (!reader.Take('}')) {
        // The comma is required before every member but the first, and a quote must follow it, so
        // {} passes and {"a":1,} fails.
        if ((!first && !reader.Take(',')) || !reader.Take('"')) {
            return std::nullopt;
        }
        first = false;
        const std::optional<std::string> key = reader.String();
        if (!key || !reader.Take(':')) {
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (reader.Take('"')) {
            value = reader.String();
        } else if (reader.Peek('[') || reader.Peek('{')) {
            // Nested values are kept as empty text: the key exists, but Number gives its fallback.
            value = reader.SkipNested() ? std::optional<std::string>(std::string()) : std::nullopt;
        } else {
            value = reader.Word();
        }
        if (!value) {
            return std::nullopt;
        }
        // A repeated key keeps its last value.
        parsed.m_members[*key] = *value;
    }
    return reader.AtEnd() ? std::optional<CJsonLine>(parsed) : std::nullopt;
}

std::wstring CJsonLine::Text(const std::string& key) const
{
    const auto member = m_members.find(key);
    return member != m_members.end() ? Utf8ToWide(member->second) : std::wstring();
}

long long CJsonLine::Number(const std::string& key, long long fallback) const
{
    const auto member = m_members.find(key);
    // Empty text must be caught here, since strtoll would stop at its end at once and the check
    // below would accept 0.
    if (member == m_members.end() || member->second.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const long long number = std::strtoll(member->second.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, "12.5" and "true" give the fallback. Quotes
    // are gone by now, so "12" written as a string counts too.
    return *end == '\0' ? number : fallback;
}
