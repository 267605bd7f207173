/*
 * Checks reading and writing through CMemFile and CDiskFile against a known byte pattern. ReadAll
 * drives either class through the CFile interface, so both are held to one contract: a positive
 * count is data, 0 is the end and -1 is a failure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file.h"

namespace {

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The elements are bytes, so the count wraps: byte 255 is 255 and byte 256 is 0 again.
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Reads the whole source in pieces of the given size, as a port streams it.
std::vector<std::uint8_t> ReadAll(CFile& source, int piece)
{
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    int count;
    while ((count = source.Read(buffer.data(), piece)) > 0) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + count);
    }
    // The loop also stops on a negative count; this tells a clean end from a failed read.
    EXPECT_EQ(count, 0);
    return all;
}

TEST(MemFileTest, GrowsInStepsAndReadsBackFromTheStart)
{
    CMemFile file(1024);
    const auto image = Pattern(3000);

    ASSERT_TRUE(file.Write(image.data(), 1000));
    EXPECT_EQ(file.GetBufferSize(), 1024u);
    ASSERT_TRUE(file.Write(image.data() + 1000, 2000));
    // 1000 bytes fit in one step of 1024, 3000 need three, hence 3072.
    EXPECT_EQ(file.GetBufferSize(), 3072u);
    EXPECT_EQ(file.GetLength(), 3000u);

    file.SeekToBegin();
    EXPECT_EQ(ReadAll(file, 700), image);
    EXPECT_EQ(file.GetFilePath(), L"");
}

TEST(MemFileTest, EmptyFileReadsNothing)
{
    CMemFile file;
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_EQ(file.GetBufferSize(), 0u);
}

TEST(DiskFileTest, ReadsInPiecesAndKnowsItsPath)
{
    char path[] = "/tmp/trv-file-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const auto content = Pattern(70000);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);

    CDiskFile file;
    // sizeof counts the terminating null, which must not become part of the path.
    ASSERT_TRUE(file.Open(std::wstring(path, path + sizeof path - 1)));
    EXPECT_EQ(file.GetFilePath(), std::wstring(path, path + sizeof path - 1));
    // 70000 is two pieces of 32768 and a short last one of 4464.
    EXPECT_EQ(ReadAll(file, 32768), content);
    unlink(path);
}

TEST(DiskFileTest, MissingOrUnreadableFileIsAFailureNotAnEnd)
{
    CDiskFile file;
    EXPECT_FALSE(file.Open(L"/nonexistent/trv-file"));
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), -1);

    ASSERT_TRUE(file.Open(L"/tmp"));  // a directory opens, but cannot be read
    EXPECT_EQ(file.Read(&byte, 1), -1);
}

} // namespace
