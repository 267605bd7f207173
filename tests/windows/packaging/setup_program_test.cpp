// The setup program as a user runs it, silently: it installs the package under Program Files and
// registers its uninstaller with Add or remove programs; the installed installer runs; the
// uninstaller, started as Windows starts it, leaves nothing behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/packaging/package_files.h"
#include "tests/windows/programs/windows_process.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KOVALTA TRV-61KZ Firmware Installer";
constexpr wchar_t kPendingRenamesKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
// How long a setup step may take before the test gives up on it.
constexpr DWORD kStepMilliseconds = 120000;

std::wstring Lowered(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file below folder, as paths relative to it, folders first and then their contents.
std::vector<std::wstring> EntriesBelow(const std::wstring& folder, const std::wstring& prefix = L"")
{
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back(prefix + name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::vector<std::wstring> inner = EntriesBelow(folder + L"\\" + name, prefix + name + L"\\");
            entries.insert(entries.end(), inner.begin(), inner.end());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end());
    return entries;
}

void RemoveTree(const std::wstring& folder)
{
    std::vector<std::wstring> entries = EntriesBelow(folder);
    std::reverse(entries.begin(), entries.end());
    for (const std::wstring& entry : entries) {
        const std::wstring path = folder + L"\\" + entry;
        if (!DeleteFileW(path.c_str())) {
            RemoveDirectoryW(path.c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

std::optional<std::wstring> RegistryText(HKEY root, const wchar_t* key, const wchar_t* value, DWORD type = RRF_RT_REG_SZ)
{
    DWORD size = 0;
    if (RegGetValueW(root, key, value, type, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key, value, type, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

bool UninstallKeyExists()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The files Windows deletes at its next start (PendingFileRenameOperations pairs each with an
// empty target), in lower case without the "\??\" prefix.
std::vector<std::wstring> DeletedAtNextStart()
{
    const std::wstring list =
        RegistryText(HKEY_LOCAL_MACHINE, kPendingRenamesKey, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ)
            .value_or(L"");
    std::vector<std::wstring> paths;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(L'\0', start), list.size());
        std::wstring path = list.substr(start, end - start);
        if (path.rfind(L"\\??\\", 0) == 0) {
            paths.push_back(Lowered(path.substr(4)));
        }
        start = end + 1;
    }
    return paths;
}

struct SRun {
    bool bFinished = false;
    DWORD dwExitCode = 0;
    std::string output;
};

// The environment of this process with TEMP and TMP set to folder.
std::wstring EnvironmentWithTemp(const std::wstring& folder)
{
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::wstring variable = Lowered(entry);
        if (variable.rfind(L"temp=", 0) != 0 && variable.rfind(L"tmp=", 0) != 0) {
            block.append(entry).push_back(L'\0');
        }
    }
    FreeEnvironmentStringsW(strings);
    block.append(L"TEMP=" + folder).push_back(L'\0');
    block.append(L"TMP=" + folder).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// A job whose processes all end when it is closed, and that tells when its last process has ended.
class CProcessJob {
public:
    CProcessJob()
        : m_hJob(CreateJobObjectW(nullptr, nullptr)), m_hPort(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1))
    {
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{m_hJob, m_hPort};
        SetInformationJobObject(m_hJob, JobObjectAssociateCompletionPortInformation, &association, sizeof association);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_hJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~CProcessJob()
    {
        CloseHandle(m_hPort);
        CloseHandle(m_hJob);
    }
    CProcessJob(const CProcessJob&) = delete;
    CProcessJob& operator=(const CProcessJob&) = delete;

    // Takes in a process started suspended, before it can start others, and lets it run.
    bool Adopt(const PROCESS_INFORMATION& process)
    {
        return AssignProcessToJobObject(m_hJob, process.hProcess) && ResumeThread(process.hThread) != static_cast<DWORD>(-1);
    }

    // True when the job's last process ended within the time.
    bool WaitUntilEmpty(DWORD milliseconds)
    {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        while (GetQueuedCompletionStatus(m_hPort, &message, &key, &detail, milliseconds)) {
            if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
                return true;
            }
        }
        return false;
    }

private:
    HANDLE m_hJob;
    HANDLE m_hPort;
};

// Runs commandLine with its own TEMP and waits until it and every process it started have ended:
// an uninstaller hands its work to a copy of itself in TEMP and ends at once.
SRun RunToTheEnd(std::wstring commandLine, const std::wstring& tempFolder)
{
    SRun run;
    CProcessJob job;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring environment = EnvironmentWithTemp(tempFolder);
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                        environment.data(), nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        if (job.Adopt(process)) {
            run.output = ReadToEnd(readEnd);
            run.bFinished = job.WaitUntilEmpty(kStepMilliseconds);
            GetExitCodeProcess(process.hProcess, &run.dwExitCode);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

class SetupProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_tempFolder = std::wstring(temp) + L"trv61kz-setup-test-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(m_tempFolder.c_str(), nullptr));
    }
    // A run that failed half-way uninstalls what it installed, so that the next run starts clean.
    void TearDown() override
    {
        const std::optional<std::wstring> uninstall =
            RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
        if (uninstall) {
            RunToTheEnd(*uninstall, m_tempFolder);
        }
        RemoveTree(m_tempFolder);
    }

    static std::wstring ProgramFiles()
    {
        wchar_t folder[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
    }

    std::wstring m_tempFolder;
};

TEST_F(SetupProgramTest, InstallsSilentlyRunsAndUninstallsWithoutATrace)
{
    const std::wstring stage = PathBesideTestProgram(TRV_PACKAGE_STAGE_FOLDER);
    const std::wstring setup = PathBesideTestProgram(TRV_PACKAGE_SETUP_PROGRAM);
    const std::wstring makerFolder = ProgramFiles() + L"\\KOVALTA";
    const std::wstring installFolder = makerFolder + L"\\TRV-61KZ Firmware Installer";
    ASSERT_TRUE(Exists(setup)) << Narrow(setup);
    ASSERT_FALSE(Exists(installFolder) || UninstallKeyExists())
        << "an earlier run left the program installed in this Wine prefix; uninstall it first";

    const SRun install = RunToTheEnd(Quoted(setup) + L" /S", m_tempFolder);
    ASSERT_TRUE(install.bFinished);
    ASSERT_EQ(install.dwExitCode, 0u);

    std::vector<std::wstring> expected = EntriesBelow(stage);
    ASSERT_FALSE(expected.empty()) << Narrow(stage);
    expected.push_back(L"uninstall.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesBelow(installFolder), expected);
    for (const std::wstring& entry : EntriesBelow(stage)) {
        EXPECT_EQ(ReadWholeFile(installFolder + L"\\" + entry), ReadWholeFile(stage + L"\\" + entry)) << Narrow(entry);
    }

    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"TRV-61KZ Firmware Installer");
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), installFolder);
    const std::optional<std::wstring> uninstall = RegistryText(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
    ASSERT_TRUE(uninstall);
    EXPECT_EQ(*uninstall, Quoted(installFolder + L"\\uninstall.exe") + L" /S");

    const SRun help = RunToTheEnd(Quoted(installFolder + L"\\trv61kz-install.exe") + L" --help", m_tempFolder);
    ASSERT_TRUE(help.bFinished);
    EXPECT_EQ(help.dwExitCode, 0u);
    EXPECT_NE(help.output.find("trv61kz-install"), std::string::npos) << help.output;

    const SRun removal = RunToTheEnd(*uninstall, m_tempFolder);
    ASSERT_TRUE(removal.bFinished);
    EXPECT_EQ(removal.dwExitCode, 0u);
    EXPECT_FALSE(Exists(installFolder));
    EXPECT_FALSE(Exists(makerFolder)) << "the maker's folder goes with its last program";
    EXPECT_FALSE(UninstallKeyExists());
    // The uninstaller cannot delete its own copy in TEMP while it runs; Windows does at its next start.
    const std::vector<std::wstring> pending = DeletedAtNextStart();
    for (const std::wstring& entry : EntriesBelow(m_tempFolder)) {
        const std::wstring path = Lowered(m_tempFolder + L"\\" + entry);
        EXPECT_NE(std::find(pending.begin(), pending.end(), path), pending.end()) << "left behind: " << Narrow(path);
    }
}

}  // namespace
