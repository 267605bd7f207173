// The private file a program hands to another by path: who may read it, what it holds, and that
// nothing is left once it goes.

#include "platform/private_temp_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// TMPDIR names a directory of the test's own for one test, and is put back afterwards.
class PrivateTempFileTest : public ::testing::Test {
protected:
    // The old value and the temporary directory are read before TMPDIR changes, since
    // temp_directory_path itself follows TMPDIR. mkdtemp fills in the X's of pattern in place, so
    // m_root is taken from pattern afterwards.
    void SetUp() override
    {
        const char* saved = std::getenv("TMPDIR");
        m_saved = saved ? std::optional<std::string>(saved) : std::nullopt;
        std::string pattern = (fs::temp_directory_path() / "trv-private-temp-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        setenv("TMPDIR", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved) {
            setenv("TMPDIR", m_saved->c_str(), 1);
        } else {
            // A variable that was unset must be unset again, as an empty value is not the same to
            // its readers.
            unsetenv("TMPDIR");
        }
        fs::remove_all(m_root);
    }

    // lstat looks at the path itself, not at what a link points to. The mask 07777 drops the file
    // type bits, so the result compares directly with 0600 or 0700.
    static mode_t ModeOf(const fs::path& path)
    {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    bool RootIsEmpty() const { return fs::is_empty(m_root); }

    fs::path m_root;
    std::optional<std::string> m_saved;
};

TEST_F(PrivateTempFileTest, HoldsTheBytesReadableByTheUserAloneAndGoesWithItsDirectory)
{
    // A mask of 0 clears no permission bits, so the modes checked below must come from Create and
    // not from the environment of the test run.
    const mode_t oldMask = umask(0);
    {
        CPrivateTempFile file;
        ASSERT_TRUE(file.Create("trv-test-", "image.bin"));
        umask(oldMask);
        ASSERT_TRUE(file.Write("PUF", 3));
        ASSERT_TRUE(file.Write("PUFE", 4));
        ASSERT_TRUE(file.Close());

        const fs::path path = WideToUtf8(file.GetPath());
        // The path is m_root, a directory starting with "trv-test-", then image.bin, so two steps
        // up lead back to m_root.
        EXPECT_EQ(path.parent_path().parent_path(), m_root);
        EXPECT_EQ(path.filename(), "image.bin");
        EXPECT_EQ(path.parent_path().filename().string().rfind("trv-test-", 0), 0u);
        EXPECT_EQ(ModeOf(path), 0600u) << "whatever the umask";
        EXPECT_EQ(ModeOf(path.parent_path()), 0700u);
        std::ifstream in(path, std::ios::binary);
        // The second Write appends to the first: 3 + 4 bytes give "PUFPUFE".
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PUFPUFE");
    }
    umask(oldMask);
    EXPECT_TRUE(RootIsEmpty()) << "the file and its directory are removed";
}

TEST_F(PrivateTempFileTest, EachFileHasADirectoryOfItsOwn)
{
    CPrivateTempFile first;
    CPrivateTempFile second;
    ASSERT_TRUE(first.Create("trv-test-", "image.bin"));
    ASSERT_TRUE(second.Create("trv-test-", "image.bin"));
    // The file names are equal, so only the directories can make the paths differ.
    EXPECT_NE(first.GetPath(), second.GetPath());
    first.Remove();
    EXPECT_EQ(first.GetPath(), L"");
    EXPECT_TRUE(fs::exists(WideToUtf8(second.GetPath())));
}

TEST_F(PrivateTempFileTest, AFileThatCannotBeMadeLeavesNothing)
{
    CPrivateTempFile file;
    // The subdirectories in the name do not exist, so opening the file fails after its private
    // directory was made.
    EXPECT_FALSE(file.Create("trv-test-", "no/such/directory/image.bin"));
    EXPECT_EQ(file.GetPath(), L"");
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_TRUE(RootIsEmpty()) << "the directory made for it is gone again";

    // The same object is tried again with a TMPDIR that does not exist; Create must fail and not
    // make that directory itself.
    setenv("TMPDIR", (m_root / "missing").c_str(), 1);
    EXPECT_FALSE(file.Create("trv-test-", "image.bin"));
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

} // namespace
