// The setup program as a user runs it, silently: it installs the package under Program Files,
// registers its uninstaller with Add or remove programs and puts the wizard into the Start menu;
// the installed programs run; the uninstaller, started as Windows starts it, leaves nothing behind.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resources/string_table.h"
#include "tests/windows/packaging/package_files.h"
#include "tests/windows/programs/windows_process.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KOVALTA TRV-61KZ Firmware Installer";
constexpr wchar_t kPendingRenamesKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kProduct[] = L"TRV-61KZ Firmware Installer";
constexpr wchar_t kWizard[] = L"trv61kz-installer.exe";
constexpr int kWizardIconResource = 128;
// How long a setup step may take before the test gives up on it.
constexpr DWORD kStepMilliseconds = 120000;
// How long the wizard may take to show its first window: on a desktop of its own, Wine first
// starts the desktop's shell.
constexpr DWORD kFirstWindowMilliseconds = 60000;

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

// The Start menu's programs folder of every user, where setup puts the product's folder.
std::wstring CommonProgramsFolder()
{
    wchar_t folder[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder)) ? folder
                                                                                                          : L"";
}

// The calling thread in a COM apartment for as long as the object lives.
class CComApartment {
public:
    CComApartment() : m_bEntered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~CComApartment()
    {
        if (m_bEntered) {
            CoUninitialize();
        }
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;

private:
    bool m_bEntered;
};

struct SShortcut {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring iconFile;
    int iconIndex = 0;
};

// A shortcut file as the shell reads it; nothing when it cannot be read.
std::optional<SShortcut> ReadShortcut(const std::wstring& path)
{
    const CComApartment apartment;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return std::nullopt;
    }
    std::optional<SShortcut> shortcut;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        wchar_t icon[MAX_PATH] = {};
        int iconIndex = 0;
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)) &&
            SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &iconIndex))) {
            shortcut = SShortcut{target, folder, icon, iconIndex};
        }
        file->Release();
    }
    link->Release();
    return shortcut;
}

// Whether the shell finds an icon at the index of the file.
bool IconExtracts(const std::wstring& file, int index)
{
    HICON icon = nullptr;
    if (ExtractIconExW(file.c_str(), index, &icon, nullptr, 1) != 1 || !icon) {
        return false;
    }
    DestroyIcon(icon);
    return true;
}

BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first)
{
    *reinterpret_cast<int*>(first) = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1;
    return FALSE;
}

// The id of the program's first icon, the one an icon index of 0 names; -1 when it has none by number.
int FirstIconResource(const std::wstring& program)
{
    const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    int first = -1;
    if (module) {
        EnumResourceNamesW(module, RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
        FreeLibrary(module);
    }
    return first;
}

struct SMessageBox {
    std::wstring caption;
    std::wstring text;
};

BOOL CALLBACK TakeStaticText(HWND control, LPARAM text)
{
    wchar_t className[32] = {};
    wchar_t shown[1024] = {};
    GetClassNameW(control, className, 32);
    if (std::wstring(className) == L"Static" && GetWindowTextW(control, shown, 1024) > 0) {
        *reinterpret_cast<std::wstring*>(text) = shown;
    }
    return TRUE;
}

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found)
{
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (IsWindowVisible(window) && std::wstring(className) == L"#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Waits on the desktop for a message box, reads it and answers it with OK, as a user would.
// Runs on a thread of its own: only a thread without windows may enter another desktop.
std::optional<SMessageBox> AnswerMessageBox(HDESK desktop, DWORD milliseconds)
{
    std::optional<SMessageBox> answered;
    std::thread user([&] {
        if (!SetThreadDesktop(desktop)) {
            return;
        }
        // A dialog has its texts before it shows.
        HWND box = nullptr;
        for (DWORD waited = 0; !box; waited += 100) {
            if (waited >= milliseconds) {
                return;
            }
            EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&box));
            if (!box) {
                Sleep(100);
            }
        }
        SMessageBox shown;
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        shown.caption = caption;
        EnumChildWindows(box, TakeStaticText, reinterpret_cast<LPARAM>(&shown.text));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        answered = shown;
    });
    user.join();
    return answered;
}

// A desktop of the test's own, on the X server the test runs with. Wine gives a desktop the display
// of the first program that asks for it; the wineserver's own desktop may have none.
class CTestDesktop {
public:
    CTestDesktop()
        : m_strName(L"trv61kz-setup-test-" + std::to_wstring(GetCurrentProcessId())),
          m_hDesktop(CreateDesktopW(m_strName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr))
    {
    }
    ~CTestDesktop()
    {
        if (m_hDesktop) {
            CloseDesktop(m_hDesktop);
        }
    }
    CTestDesktop(const CTestDesktop&) = delete;
    CTestDesktop& operator=(const CTestDesktop&) = delete;

    HDESK Handle() const { return m_hDesktop; }

    // Starts the program on the desktop in the folder, as the shell starts a shortcut.
    HANDLE Start(const std::wstring& program, const std::wstring& folder)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.lpDesktop = m_strName.data();
        PROCESS_INFORMATION process{};
        std::wstring commandLine = Quoted(program);
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                            &process)) {
            return nullptr;
        }
        CloseHandle(process.hThread);
        return process.hProcess;
    }

private:
    std::wstring m_strName;
    HDESK m_hDesktop;
};

class SetupProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wine starts the shell of the wineserver's desktop for the first program that asks for the
        // desktop, and it lives as long as any program on the desktop does: asked for here, it is
        // not one of the setup program's processes, whose end each step waits for.
        GetDesktopWindow();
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

    // The wizard in the Start menu, with its own icon, started as the shortcut starts it. No
    // machine's queue is in the spooler: it says that the machine's driver is missing, under its
    // title, and ends once that is answered.
    const std::wstring wizard = installFolder + L"\\" + kWizard;
    const std::wstring shortcutFolder = CommonProgramsFolder() + L"\\" + kProduct;
    const std::optional<SShortcut> shortcut = ReadShortcut(shortcutFolder + L"\\" + kProduct + L".lnk");
    ASSERT_TRUE(shortcut) << "no shortcut in " << Narrow(shortcutFolder);
    EXPECT_EQ(Lowered(shortcut->target), Lowered(wizard));
    EXPECT_EQ(Lowered(shortcut->workingFolder), Lowered(installFolder));
    EXPECT_EQ(Lowered(shortcut->iconFile), Lowered(wizard));
    EXPECT_EQ(shortcut->iconIndex, 0);
    EXPECT_EQ(FirstIconResource(wizard), kWizardIconResource);
    EXPECT_TRUE(IconExtracts(shortcut->iconFile, shortcut->iconIndex)) << "the shortcut's icon is not in the wizard";

    CTestDesktop desktop;
    ASSERT_TRUE(desktop.Handle());
    const HANDLE started = desktop.Start(shortcut->target, shortcut->workingFolder);
    ASSERT_TRUE(started) << Narrow(shortcut->target);
    const std::optional<SMessageBox> told = AnswerMessageBox(desktop.Handle(), kFirstWindowMilliseconds);
    const bool ended = WaitForSingleObject(started, kStepMilliseconds / 4) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(started, 1);
    }
    CloseHandle(started);
    ASSERT_TRUE(told) << "the wizard showed no message";
    EXPECT_EQ(told->caption, LoadString(kStringAppTitle));
    EXPECT_EQ(told->text, LoadString(kStringDriverMissing));
    EXPECT_TRUE(ended) << "the wizard did not end once its message was answered";

    const SRun removal = RunToTheEnd(*uninstall, m_tempFolder);
    ASSERT_TRUE(removal.bFinished);
    EXPECT_EQ(removal.dwExitCode, 0u);
    EXPECT_FALSE(Exists(installFolder));
    EXPECT_FALSE(Exists(makerFolder)) << "the maker's folder goes with its last program";
    EXPECT_FALSE(Exists(shortcutFolder)) << "the Start menu's folder goes with the program";
    EXPECT_FALSE(UninstallKeyExists());
    // The uninstaller cannot delete its own copy in TEMP while it runs; Windows does at its next start.
    const std::vector<std::wstring> pending = DeletedAtNextStart();
    for (const std::wstring& entry : EntriesBelow(m_tempFolder)) {
        const std::wstring path = Lowered(m_tempFolder + L"\\" + entry);
        EXPECT_NE(std::find(pending.begin(), pending.end(), path), pending.end()) << "left behind: " << Narrow(path);
    }
}

}  // namespace
