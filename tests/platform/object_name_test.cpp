/*
 * Compares exact strings to show how a wide object name becomes text that fits in one file name,
 * and how a namespace is worked into a name. Two tests hand tables of names and results to a
 * shared helper that calls EscapeObjectName, one for the replaced characters and one for the
 * length limit. The third test works on wide names that are not escaped yet.
 */
#include "platform/object_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SNameCase {
    std::wstring name;
    std::string escaped;
};

template <typename Text>
Text Repeat(const Text& part, std::size_t count)
{
    Text text;
    for (std::size_t i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

void ExpectEscaped(const std::vector<SNameCase>& cases)
{
    for (const SNameCase& c : cases) {
        EXPECT_EQ(EscapeObjectName(c.name), c.escaped);
    }
}

TEST(EscapeObjectName, EscapesEveryByteThatCouldLeaveTheDirectoryOrCollide)
{
    // A dot is escaped only at the start, so ".." gives "%2E.". As "~" becomes %7E, a plain name
    // cannot imitate the mark that precedes the hash of a shortened one.
    const std::vector<SNameCase> cases = {
        {L"Global\\RemoteController TRV-61KZ", "Global%5CRemoteController TRV-61KZ"},
        {L"IPC Memory for TRV-61KZ", "IPC Memory for TRV-61KZ"},
        {L"Az09 ._-", "Az09 ._-"},
        {L"", ""},
        {L"../etc/passwd", "%2E.%2Fetc%2Fpasswd"},
        {L".", "%2E"},
        {L"..", "%2E."},
        {L".hidden", "%2Ehidden"},
        {L"100%~", "100%25%7E"},
        {L"tab\there\n", "tab%09here%0A"},
        {L"\u65E5\u672C\u8A9E", "%E6%97%A5%E6%9C%AC%E8%AA%9E"},
        {L"M\u00FCller", "M%C3%BCller"},
    };
    ExpectEscaped(cases);
}

// The hashes were computed apart from this code: FNV-1a 64 of the whole escaped name.
TEST(EscapeObjectName, ShortensEscapedNamesLongerThan200BytesWithAHashOfTheWholeName)
{
    // A shortened name is 183 bytes, "~" and 16 hash digits, 200 in all. The limit counts escaped
    // bytes: 197 letters and a slash make 197 + 3 = 200 and stay whole, 198 letters make 201 and
    // are cut.
    const std::string a183(183, 'a');
    const std::vector<SNameCase> cases = {
        {std::wstring(200, L'a'), std::string(200, 'a')},
        {std::wstring(201, L'a'), a183 + "~9a253eda0ce95884"},
        {std::wstring(200, L'a') + L'b', a183 + "~9a2541da0ce95d9d"},
        {std::wstring(197, L'a') + L'/', std::string(197, 'a') + "%2F"},
        {std::wstring(198, L'a') + L'/', a183 + "~e755ffdb5aae5c8a"},
        {Repeat<std::wstring>(L"\u65E5", 23), Repeat<std::string>("%E6%97%A5", 20) + "%E6~6f092a41c063fbab"},
    };
    ExpectEscaped(cases);
}

// The namespace goes inside the object directory a prefix names, never before the prefix.
TEST(NamespacedObjectName, PutsTheNamespaceAfterTheObjectDirectoryPrefix)
{
    // A prefix counts only with its backslash, so GlobalX is part of the name. An empty namespace
    // adds no slash.
    const struct {
        std::wstring nameSpace;
        std::wstring name;
        std::wstring expected;
    } cases[] = {
        {L"", L"Global\\RemoteController TRV-61KZ", L"Global\\RemoteController TRV-61KZ"},
        {L"test-7", L"Global\\RemoteController TRV-61KZ", L"Global\\test-7/RemoteController TRV-61KZ"},
        {L"test-7", L"Local\\lock", L"Local\\test-7/lock"},
        {L"test-7", L"IPC Memory for TRV-61KZ", L"test-7/IPC Memory for TRV-61KZ"},
        {L"test-7", L"GlobalX\\lock", L"test-7/GlobalX\\lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamespacedObjectName(c.nameSpace, c.name), c.expected);
    }
}

} // namespace
