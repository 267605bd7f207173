/*
 * Compares SharedMemoryObjectName with fixed strings and with EscapeObjectName, to show that its
 * result is a slash and the escaped name, shortened when long.
 */
#include "platform/shared_memory.h"

#include "platform/object_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedMemoryNameTest, ObjectNameIsTheEscapedNameAfterOneSlash)
{
    EXPECT_EQ(SharedMemoryObjectName(L"IPC Memory for TRV-61KZ"), "/IPC Memory for TRV-61KZ");
    EXPECT_EQ(SharedMemoryObjectName(L"USB Simulator Control Request"), "/USB Simulator Control Request");
    EXPECT_EQ(SharedMemoryObjectName(L"../a/b"), "/%2E.%2Fa%2Fb");
    EXPECT_EQ(SharedMemoryObjectName(L"."), "/%2E");
    EXPECT_EQ(SharedMemoryObjectName(L""), "/");
}

TEST(SharedMemoryNameTest, LongNamesStayWithinTheLimitOfAFileName)
{
    const std::wstring name(300, L'/');
    const std::string objectName = SharedMemoryObjectName(name);
    EXPECT_EQ(objectName, "/" + EscapeObjectName(name));
    // 300 slashes escape to 900 bytes, which are cut to 183 bytes, "~" and 16 hash digits; the
    // leading slash makes it 201.
    EXPECT_EQ(objectName.size(), 201u);
    EXPECT_EQ(objectName.rfind('/'), 0u);
}

} // namespace
