// What trv61kz-install.exe prints when its output is redirected (a pipe here): UTF-8, in the
// user's language; and the commands Windows does not have, refused with their message. Wine takes
// a program's language from LANG when it starts from outside Wine; the programs a Windows program
// starts keep its language whatever their environment says. So this program runs once under each
// language (see CMakeLists.txt), and the installers it starts inherit it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/windows/programs/windows_process.h"

namespace {

constexpr std::uint32_t kRunTimeout = 60000;

// The language this run is for: Japanese for a Japanese LANG.
Language LanguageOfRun()
{
    return ReadEnvironmentVariable("LANG").rfind("ja", 0) == 0 ? Language::kJapanese : Language::kEnglish;
}

SProgramRun RunInstaller(const std::vector<std::wstring>& arguments)
{
    std::vector<std::wstring> commandLine = {WindowsPath(TRV_INSTALL_PATH)};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return RunProgram(commandLine, {}, kRunTimeout);
}

std::string Text(int id, Language language)
{
    std::wstring text;
    EXPECT_TRUE(LoadString(id, language, text)) << id;
    return WideToUtf8(text);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ConsoleOutput, RedirectedOutputIsUtf8InTheUsersLanguage)
{
    const SProgramRun run = RunInstaller({L"--help"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, static_cast<unsigned long>(kExitOk)) << run.err;
    EXPECT_EQ(run.out.rfind(Text(kStringCliUsage, LanguageOfRun()), 0), 0U) << run.out;
    EXPECT_EQ(Utf8ToWide(run.out).find(L'\xFFFD'), std::wstring::npos) << "not UTF-8:\n" << run.out;
}

TEST(ConsoleOutput, SetupAndInstallAllAreRefusedWithTheirMessage)
{
    const struct {
        std::vector<std::wstring> arguments;
        int message;
    } commands[] = {
        {{L"setup"}, kStringCliSetupNotOnWindows},
        {{L"setup", L"--dry-run"}, kStringCliSetupNotOnWindows},
        {{L"install", L"--all", L"--yes"}, kStringCliInstallAllNotOnWindows},
    };
    for (const auto& command : commands) {
        const SProgramRun run = RunInstaller(command.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, static_cast<unsigned long>(kExitUsage)) << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, Text(command.message, LanguageOfRun()))) << run.out << run.err;
    }
}

TEST(ConsoleOutput, ARefusedCommandTellsItsOutcomeToScripts)
{
    const SProgramRun run = RunInstaller({L"--json", L"setup"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, static_cast<unsigned long>(kExitUsage));
    EXPECT_TRUE(Contains(run.out, "\"outcome\":\"not-available\"")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\"exit_code\":2")) << run.out;
}

} // namespace
