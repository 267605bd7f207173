/*
 * Checks which of two paths ChooseLockDirectory returns for differently made candidates. Each case
 * builds the first candidate in a fresh base directory, then the choice is made once as root and
 * once as another user, and both must agree. The fallback path is not created, so the test is
 * about the returned path alone.
 */
#include "platform/lock_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/other_user.h"

namespace {

// A candidate for the system's lock directory, made as the test tells.
struct SDirectoryCase {
    const char* what;
    // Gets a path at which nothing exists yet, and may leave it so, as the missing case does.
    std::function<void(const std::string& path, const SOtherUser& user)> make;
    bool chosen;
};

void PrintTo(const SDirectoryCase& directory, std::ostream* out)
{
    *out << directory.what;
}

void MakeDirectory(const std::string& path, mode_t mode)
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    // The umask cuts the mode given to mkdir, so the exact mode, sticky bit included, is set in a
    // second step.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

class LockDirectoryTest : public testing::TestWithParam<SDirectoryCase> {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "trv_lock_directory_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Kept only after mkdtemp succeeded, so that after a failed SetUp the base is empty and
        // TearDown removes nothing.
        m_strBase = pattern;
        // Every user sees what is in it.
        ASSERT_EQ(chmod(m_strBase.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        if (!m_strBase.empty()) {
            std::filesystem::remove_all(m_strBase);
        }
    }

    std::string m_strBase;
};

// Root and another user choose the same directory, and only one in which every user may create
// files and none may remove another's.
TEST_P(LockDirectoryTest, EveryUserChoosesTheSameDirectory)
{
    SOtherUser user{};
    if (!FindOtherUser(user)) {
        GTEST_SKIP() << "only a test run as root can make directories of other users and choose as one";
    }
    const std::string system = m_strBase + "/run-lock";
    const std::string shared = m_strBase + "/shm";
    GetParam().make(system, user);
    // A failed ASSERT in the case's function returns from that function alone; without this check
    // the test would go on with a half-made candidate.
    if (HasFatalFailure()) {
        return;
    }
    const std::string expected = GetParam().chosen ? system : shared;

    EXPECT_EQ(ChooseLockDirectory(system, shared), expected);
    // The comparison is made as the other user, so just a number has to come back: 0 for the
    // expected path, 1 for another.
    EXPECT_EQ(RunAsUser(user, [&] { return ChooseLockDirectory(system, shared) == expected ? 0 : 1; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SystemDirectories, LockDirectoryTest,
    testing::Values(
        SDirectoryCase{"StickyOpenToAllOfRoot",
                       [](const std::string& path, const SOtherUser&) { MakeDirectory(path, 01777); }, true},
        SDirectoryCase{"RootsAlone", [](const std::string& path, const SOtherUser&) { MakeDirectory(path, 0755); },
                       false},
        SDirectoryCase{"OpenToAllButNotSticky",
                       [](const std::string& path, const SOtherUser&) { MakeDirectory(path, 0777); }, false},
        SDirectoryCase{"StickyButWritableForItsGroupOnly",
                       [](const std::string& path, const SOtherUser&) { MakeDirectory(path, 01775); }, false},
        SDirectoryCase{"StickyOpenToAllOfAnotherUser",
                       [](const std::string& path, const SOtherUser& user) {
                           MakeDirectory(path, 01777);
                           // The mode is that of the accepted case, so the owner alone makes the
                           // difference.
                           ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
                       },
                       false},
        SDirectoryCase{"LinkToAStickyDirectoryOpenToAll",
                       [](const std::string& path, const SOtherUser&) {
                           // The target would be chosen under its own name; being reached through
                           // a link is what rules it out.
                           MakeDirectory(path + ".real", 01777);
                           ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
                       },
                       false},
        SDirectoryCase{"File",
                       [](const std::string& path, const SOtherUser&) {
                           std::ofstream(path) << "";
                           // The file gets the very mode bits of the accepted directory, which
                           // leaves its type as the reason for refusal.
                           ASSERT_EQ(chmod(path.c_str(), 01777), 0);
                       },
                       false},
        SDirectoryCase{"Missing", [](const std::string&, const SOtherUser&) {}, false}),
    [](const testing::TestParamInfo<SDirectoryCase>& info) { return std::string(info.param.what); });

} // namespace
