/*
 * Checks a named memory block between its creator and those who open it by name.
 * CSharedMemoryObject creates the block and maps it; the free functions open, map, unmap and close
 * it, in that order, with the mapped size handed from the map call to the unmap call. Children in
 * the write-mapping and open-mapping roles show that writes cross processes and that the name ends
 * with its last handle.
 */
#include "platform/shared_memory.h"

#include "tests/windows/platform/test_child.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/win32/windows_api.h"

namespace {

constexpr std::size_t kBlockSize = 548;
constexpr char kText[] = "written by the other process";

// Arguments: mapping name. Opens and maps it and writes kText at its start.
int WriteMappingRole(const std::vector<std::wstring>& arguments)
{
    const SharedMemoryHandle handle = OpenSharedMemory(arguments.at(0));
    std::size_t size = 0;
    void* view = MapSharedMemory(handle, size);
    // The size counts the terminating null, 29 bytes in all, so the creator can compare the
    // block's start as a string.
    if (view == nullptr || size < sizeof kText) {
        return 1;
    }
    std::memcpy(view, kText, sizeof kText);
    UnmapSharedMemory(view, size);
    return CloseSharedMemory(handle) ? 0 : 2;
}

// Arguments: mapping name. 0 when it exists.
int OpenMappingRole(const std::vector<std::wstring>& arguments)
{
    const SharedMemoryHandle handle = OpenSharedMemory(arguments.at(0));
    // 0 needs both the open and the close to succeed.
    return handle != kNoSharedMemory && CloseSharedMemory(handle) ? 0 : 1;
}

const bool g_bRolesRegistered =
    RegisterChildRole(L"write-mapping", &WriteMappingRole) && RegisterChildRole(L"open-mapping", &OpenMappingRole);

class SharedMemoryTest : public testing::Test {
protected:
    const std::wstring m_strName = UniqueObjectName(L"", L"IPC Memory for TRV-61KZ");
};

TEST_F(SharedMemoryTest, TheCreatorSeesWhatAnotherProcessWritesAndTheNameGoesWithIt)
{
    {
        CSharedMemoryObject block(m_strName, kBlockSize);
        ASSERT_TRUE(block.IsValid());
        EXPECT_EQ(block.GetSize(), kBlockSize);
        const auto* bytes = static_cast<const unsigned char*>(block.GetView());
        // The first and last bytes stand for the whole block, which must start zero-filled.
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[kBlockSize - 1], 0);
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, m_strName.c_str());
        EXPECT_NE(mapping, nullptr) << "the name is used unescaped";
        CloseHandle(mapping);

        ASSERT_EQ(RunChild(L"write-mapping", {m_strName}), 0);
        EXPECT_STREQ(static_cast<const char*>(block.GetView()), kText);
    }
    // The writing child has ended and the block is destroyed, so no handle is left to keep the
    // name.
    EXPECT_EQ(RunChild(L"open-mapping", {m_strName}), 1);
}

TEST_F(SharedMemoryTest, AnOpenerMapsTheWholeBlock)
{
    CSharedMemoryObject block(m_strName, kBlockSize);
    ASSERT_TRUE(block.IsValid());
    const SharedMemoryHandle handle = OpenSharedMemory(m_strName);
    ASSERT_NE(handle, kNoSharedMemory);
    std::size_t size = 0;
    auto* view = static_cast<unsigned char*>(MapSharedMemory(handle, size));
    ASSERT_NE(view, nullptr);
    // Not an exact match, because views are made of whole pages: with pages of 4096 bytes, a block
    // of 548 occupies one.
    EXPECT_GE(size, kBlockSize);
    // Index 547, the last byte, shows that the view reaches the block's end and shares its memory.
    view[kBlockSize - 1] = 0x5A;
    EXPECT_EQ(static_cast<const unsigned char*>(block.GetView())[kBlockSize - 1], 0x5A);
    UnmapSharedMemory(view, size);
    EXPECT_TRUE(CloseSharedMemory(handle));
}

TEST_F(SharedMemoryTest, ABlockStillOpenElsewhereIsTakenOverZeroFilled)
{
    auto first = std::make_unique<CSharedMemoryObject>(m_strName, kBlockSize);
    ASSERT_TRUE(first->IsValid());
    // This handle keeps the mapping and its contents alive after first is gone, so second meets
    // the old block full of 0xEE and the zeros below must come from its taking over.
    const SharedMemoryHandle held = OpenSharedMemory(m_strName);
    ASSERT_NE(held, kNoSharedMemory);
    std::memset(first->GetView(), 0xEE, kBlockSize);
    first.reset();

    CSharedMemoryObject second(m_strName, kBlockSize);
    ASSERT_TRUE(second.IsValid());
    const auto* bytes = static_cast<const unsigned char*>(second.GetView());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[kBlockSize - 1], 0);
    EXPECT_TRUE(CloseSharedMemory(held));
}

TEST_F(SharedMemoryTest, NothingToOpenOrMapIsAResult)
{
    EXPECT_EQ(OpenSharedMemory(m_strName), kNoSharedMemory);
    // Starts nonzero so that the check shows a failed map sets it to 0.
    std::size_t size = 7;
    EXPECT_EQ(MapSharedMemory(kNoSharedMemory, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(CloseSharedMemory(kNoSharedMemory));
    EXPECT_FALSE(CSharedMemoryObject(m_strName, 0).IsValid());
}

} // namespace
