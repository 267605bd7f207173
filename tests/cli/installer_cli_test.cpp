// The commands that end before any machine is reached: the help with its exit codes, the version, a
// wrong command line, a second copy of the installer, and a lock file that cannot be opened.
#include "cli/installer_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/named_lock.h"
#include "platform/object_name.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/output_lines.h"
#include "tests/support/locale_variables.h"
#include "tests/support/machine_process.h"
#include "tests/support/thread_locale.h"
#include "updater/firmware_image.h"
#include "updater/installer_lock.h"

namespace {

// Drives the command line front end through RunCli and checks the exit code, the standard output
// and the error output, once as text and once as JSON lines where the two differ. The fixture
// creates a lock directory of its own, hands it to each run in the settings and deletes it
// afterwards. HoldInstallerLock takes the lock in that same directory, which is how a test plays
// the other copy. A test that needs another language, or something in the way at the lock path,
// has to arrange it before it calls Run.
class InstallerCliTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        // The expected texts below are the English ones. VersionIsToldInJapanese replaces this
        // setting with another call.
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
        // The directory has to exist before a test puts anything in it: mkfifo, for one, does not
        // create missing parent folders.
        std::filesystem::create_directories(m_lockDirectory);
    }
    void TearDown() override
    {
        // This takes the lock file or the FIFO with it, so the next test in this process, which
        // uses the same directory name, starts with an empty folder.
        std::filesystem::remove_all(m_lockDirectory);
        CLocaleVariablesTest::TearDown();
    }

    // Passing the test's own directory keeps a run from meeting the lock of an installer that is
    // really in use on the same computer.
    SCliRun Run(const std::vector<std::wstring>& arguments)
    {
        SCliSettings settings;
        settings.lockDirectory = m_lockDirectory.string();
        return RunCli(settings, arguments);
    }

    // The lock as another copy of the installer holds it.
    std::unique_ptr<CNamedLock> HoldInstallerLock()
    {
        // The caller owns the lock and has to keep the pointer in a named variable, so that it
        // outlives the runs that should meet it. A null pointer means the lock was not taken,
        // hence the ASSERT_NE after each call.
        SLockFileFault fault;
        return TakeInstallerLock(fault, m_lockDirectory.string());
    }

    CThreadLocale m_utf8{"C.UTF-8"};
    // The process id keeps test processes that run at the same time out of each other's lock
    // directory.
    const std::filesystem::path m_lockDirectory =
        std::filesystem::temp_directory_path() / ("trv-cli-test-" + std::to_string(getpid()));
};

// Every exit code is listed once, with what it means, and no two mean the same.
TEST_F(InstallerCliTest, HelpListsEveryExitCode)
{
    // Without --help this line would be a usage error, as install lacks its queue name; the help
    // has to win over that.
    const SCliRun run = Run({L"install", L"--help"});
    EXPECT_EQ(run.exitCode, kExitOk);
    // Searching backwards from position 0 can match at position 0 alone, so this checks how the
    // output begins, not merely what it contains.
    EXPECT_EQ(run.out.rfind("Usage: trv61kz-install COMMAND OPTIONS...\n", 0), 0U);
    // The table is written by hand: a new exit code needs a row here, or its line in the help
    // stays unchecked.
    const struct {
        int code;
        int text;
    } codes[] = {{kExitOk, kStringCliExitOk},           {kExitFailed, kStringCliExitFailed},
                 {kExitUsage, kStringCliExitUsage},     {kExitUpToDate, kStringCliExitUpToDate},
                 {kExitNoMachine, kStringCliExitNoMachine}, {kExitAlreadyRunning, kStringCliExitAlreadyRunning},
                 {kExitNotConfirmed, kStringCliExitNotConfirmed}, {kExitLockFile, kStringCliExitLockFile}};
    std::set<int> distinct;
    for (const auto& c : codes) {
        // The line break and the blanks around the number make the whole line match, so code 1 is
        // not found inside a line for a code such as 11.
        const std::string line = "\n  " + std::to_string(c.code) + "  " + WideToUtf8(LoadString(c.text)) + "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << c.code;
        distinct.insert(c.code);
    }
    // The set drops repeated values, so it is smaller than the table as soon as two constants
    // share a number.
    EXPECT_EQ(distinct.size(), std::size(codes));
    EXPECT_EQ(run.err, "");
}

// The images the program carries, in the order of the image table.
struct SCarriedImage {
    const char* key;
    StringId label;
    const char* version;
};
constexpr SCarriedImage kCarriedImages[] = {
    {"main-boot", kStringCliImageMainBoot, "B300"},
    {"main-firmware", kStringCliImageMainFirmware, "V310"},
    {"changer-boot", kStringCliImageChangerBoot, "B300"},
    {"changer-firmware", kStringCliImageChangerFirmware, "V300"},
};
// Fails the build when an image is added to one table alone. It compares the counts, not the
// order, and the JSON check below pairs the rows by index.
static_assert(std::size(kCarriedImages) == kFirmwareImageTable.size());

// The version as the About box shows it and each carried image's version; also while another copy
// holds the installer's lock, and beside a command line that is wrong otherwise.
TEST_F(InstallerCliTest, VersionTellsTheProgramsVersionAndEveryCarriedImage)
{
    const std::unique_ptr<CNamedLock> other = HoldInstallerLock();
    ASSERT_NE(other, nullptr);

    // The install here has no queue name, which is the wrong part of the command line that
    // --version has to override.
    const SCliRun text = Run({L"--version", L"install"});
    EXPECT_EQ(text.exitCode, kExitOk);
    EXPECT_EQ(text.err, "");
    const std::vector<std::string> lines = Lines(text.out);
    // Two lines come before the images, the version and the heading, so four images make six
    // lines. The check is an ASSERT because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2 + std::size(kCarriedImages)) << text.out;
    EXPECT_EQ(lines[0], "TRV-61KZ Firmware Installer Version 3.10 (file version 3.1.0.0)");
    EXPECT_EQ(lines[1], WideToUtf8(LoadString(kStringCliVersionImages)));
    for (std::size_t row = 0; row < std::size(kCarriedImages); ++row) {
        const SCarriedImage& image = kCarriedImages[row];
        EXPECT_EQ(lines[2 + row], "  " + WideToUtf8(LoadString(image.label)) + ": " + image.version);
    }

    const SCliRun json = Run({L"--json", L"--version"});
    EXPECT_EQ(json.exitCode, kExitOk);
    EXPECT_EQ(json.err, "");
    std::string images;
    for (std::size_t row = 0; row < std::size(kCarriedImages); ++row) {
        const SCarriedImage& image = kCarriedImages[row];
        // A comma goes before each object but the first. The unit id comes from the program's
        // table, the other values from the table above.
        images += std::string(row > 0 ? "," : "") + "{\"image\":\"" + image.key +
                  "\",\"unit\":" + std::to_string(kFirmwareImageTable[row].unitId) + ",\"version\":\"" +
                  image.version + "\"}";
    }
    // The whole output is compared, so the order of the keys, the absence of blanks and the single
    // line break at the end all count.
    EXPECT_EQ(json.out, "{\"event\":\"version\",\"version\":\"3.10\",\"file_version\":\"3.1.0.0\","
                        "\"images\":[" + images + "]}\n");
}

TEST_F(InstallerCliTest, VersionIsToldInJapanese)
{
    SetLocaleVariables(nullptr, nullptr, "ja_JP.UTF-8");
    const std::vector<std::string> lines = Lines(Run({L"--version"}).out);
    ASSERT_EQ(lines.size(), 2 + std::size(kCarriedImages));
    EXPECT_EQ(lines[0], "TRV-61KZ Firmware Installer Version 3.10（ファイルバージョン 3.1.0.0）");
    EXPECT_EQ(lines[1], "内蔵のファームウェアイメージ：");
    EXPECT_EQ(lines[3], "  本体のファームウェア：V310");
}

TEST_F(InstallerCliTest, AWrongCommandLineIsAUsageErrorForPeopleAndForScripts)
{
    const SCliRun text = Run({L"install"});
    EXPECT_EQ(text.exitCode, kExitUsage);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "The command install needs the name of the machine's queue.\n"
                        "Run trv61kz-install --help for the commands and options.\n");

    // With --json the error moves to the standard output as a result event and the error output
    // stays empty, the reverse of the text form above.
    const SCliRun json = Run({L"--json", L"frobnicate"});
    EXPECT_EQ(json.exitCode, kExitUsage);
    EXPECT_EQ(JsonText(json.out, "event"), "result");
    EXPECT_EQ(JsonText(json.out, "outcome"), "usage");
    EXPECT_EQ(JsonNumber(json.out, "exit_code"), kExitUsage);
    EXPECT_EQ(json.err, "");
}

// The wizard's lock: while another copy holds it, nothing else happens.
TEST_F(InstallerCliTest, ASecondCopyIsRefused)
{
    const std::unique_ptr<CNamedLock> other = HoldInstallerLock();
    ASSERT_NE(other, nullptr);
    const SCliRun run = Run({L"--json", L"list"});
    EXPECT_EQ(run.exitCode, kExitAlreadyRunning);
    EXPECT_EQ(JsonText(run.out, "outcome"), "already-running");
    EXPECT_EQ(JsonText(run.out, "command"), "list");
    // No machine event may appear, which shows that the run ended at the lock and did not go on to
    // list anything.
    EXPECT_EQ(run.out.find("\"event\":\"machine\""), std::string::npos);
}

// Something planted at the lock path is no other copy: it is told with the path and the cause.
TEST_F(InstallerCliTest, ALockFileThatCannotBeOpenedIsToldWithItsPathAndCause)
{
    // This has to be the very path the lock uses, the escaped lock name plus \".lock\" in the
    // run's lock directory; a FIFO anywhere else would not be in its way.
    const std::string lockFile = (m_lockDirectory / (EscapeObjectName(kInstanceLockName) + ".lock")).string();
    // Opening a FIFO can block until the other end is opened too, so a run that simply opened this
    // path could hang instead of reporting it.
    ASSERT_EQ(mkfifo(lockFile.c_str(), 0666), 0);

    const SCliRun text = Run({L"list"});
    EXPECT_EQ(text.exitCode, kExitLockFile);
    EXPECT_EQ(text.out, "");
    // Only the beginning is compared, up to the blank line; the advice that follows is left open.
    EXPECT_EQ(text.err.rfind("The lock file " + lockFile +
                                 " cannot be opened: it is not a regular file (a FIFO, a device, a socket or a "
                                 "directory).\n\n",
                             0),
              0U)
        << text.err;

    const SCliRun json = Run({L"--json", L"check", L"TRV-61KZ"});
    EXPECT_EQ(json.exitCode, kExitLockFile);
    EXPECT_EQ(JsonText(json.out, "outcome"), "lock-file");
    EXPECT_EQ(JsonText(json.out, "command"), "check");
    // The path is one part of the message here, so it is searched for and not compared as a whole.
    EXPECT_NE(JsonText(json.out, "message").find(lockFile), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"event\":\"machine\""), std::string::npos);
}

} // namespace
