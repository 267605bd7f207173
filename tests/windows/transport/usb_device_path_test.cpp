// The look-up of a printer queue's USB device interface path through the registry's device tree,
// against keys the test writes under HKLM in the Wine prefix, for both platform families.
#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstdlib>
#include <process.h>
#include <vector>

#include "platform/text.h"
#include "tests/windows/transport/test_printer.h"
#include "transport/usb_device_path.h"

namespace {

constexpr const wchar_t* kPort = L"USB007";
constexpr const wchar_t* kPrinterDevices = L"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\KOVALTATRV-61KZ_TEST\\";
constexpr const wchar_t* kUsbDevices = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\";
constexpr const wchar_t* kDeviceClasses = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
constexpr const wchar_t* kPrinterClass = L"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr const wchar_t* kUsbDeviceClass = L"{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr const wchar_t* kUntouched = L"untouched";

// Keys written under HKLM for one case; those the case created go again at its end, deepest first.
class CRegistryTree {
public:
    CRegistryTree() = default;
    ~CRegistryTree()
    {
        for (auto key = m_created.rbegin(); key != m_created.rend(); ++key) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, key->c_str());
        }
    }
    CRegistryTree(const CRegistryTree&) = delete;
    CRegistryTree& operator=(const CRegistryTree&) = delete;

    // Creates the key and every key above it that is missing.
    void Create(const std::wstring& path)
    {
        for (std::size_t end = path.find(L'\\'); ; end = path.find(L'\\', end + 1)) {
            const std::wstring key = path.substr(0, end);
            HKEY handle = nullptr;
            DWORD disposition = 0;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                &disposition) != ERROR_SUCCESS) {
                ADD_FAILURE() << "cannot create a key";
                return;
            }
            RegCloseKey(handle);
            if (disposition == REG_CREATED_NEW_KEY) {
                m_created.push_back(key);
            }
            if (end == std::wstring::npos) {
                return;
            }
        }
    }

    // A wide text value of the key, which is created as needed.
    void Set(const std::wstring& path, const wchar_t* name, const std::wstring& text)
    {
        Create(path);
        EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_SZ, text.c_str(),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    std::vector<std::wstring> m_created;
};

std::wstring UniqueName(const std::wstring& stem)
{
    return stem + L" " + std::to_wstring(_getpid());
}

// One USB printer as the device tree has it: the printer device on the queue's port, its parent
// USB device and the interface of the class.
struct SMachineDevice {
    std::wstring vidPid;
    std::wstring serial;
    std::wstring interfaceClass;
    bool hasSymbolicName;
    bool hasSymbolicLink;
};

std::wstring InterfaceKeyName(const SMachineDevice& device)
{
    return L"##?#USB#" + device.vidPid + L"#" + device.serial + L"#" + device.interfaceClass;
}

std::wstring LinkOf(const SMachineDevice& device)
{
    return L"\\\\?\\usb#" + device.vidPid + L"#" + device.serial + L"#" + device.interfaceClass + L" link";
}

void WriteDevice(CRegistryTree& tree, const SMachineDevice& device)
{
    const std::wstring parentPrefix = L"7&1A2B3C4D&0";
    // Passed over: the description is another driver's.
    tree.Set(kPrinterDevices + (L"6&DECOY&0&" + std::wstring(kPort)), L"DeviceDesc", L"Another Printer");
    tree.Set(kPrinterDevices + parentPrefix + L"&" + kPort, L"DeviceDesc", L"kovalta trv-61kz");
    const std::wstring usbInstance = kUsbDevices + device.vidPid + L"\\" + device.serial;
    tree.Set(usbInstance, L"ParentIdPrefix", parentPrefix);
    tree.Create(usbInstance + L"\\Device Parameters");
    if (device.hasSymbolicName) {
        tree.Set(usbInstance + L"\\Device Parameters", L"SymbolicName",
                 L"\\??\\USB#" + device.vidPid + L"#" + device.serial + L"#" + device.interfaceClass);
    }
    const std::wstring reference = kDeviceClasses + device.interfaceClass + L"\\" + InterfaceKeyName(device) + L"\\#";
    tree.Create(reference);
    if (device.hasSymbolicLink) {
        tree.Set(reference, L"SymbolicLink", LinkOf(device));
    }
}

class UsbDevicePathTest : public ::testing::Test {
protected:
    CTestPrinter printer{UniqueName(L"TRV Path"), kPort};
    CRegistryTree tree;
};

TEST_F(UsbDevicePathTest, TwoQueuesOfOneMachineLookUpItsInterfacesSymbolicLink)
{
    const SMachineDevice device{L"VID_7A7A&PID_0061", L"SER61KZ", kPrinterClass, true, true};
    WriteDevice(tree, device);
    CTestPrinter copy(UniqueName(L"TRV Path Copy"), kPort);
    ASSERT_TRUE(printer.IsInstalled() && copy.IsInstalled());

    std::wstring path;
    std::wstring copyPath;
    EXPECT_TRUE(LookUpDevicePath(printer.Name(), path));
    EXPECT_TRUE(LookUpDevicePath(copy.Name(), copyPath));

    EXPECT_EQ(path, LinkOf(device));
    EXPECT_EQ(copyPath, path);
}

TEST_F(UsbDevicePathTest, ADeviceWithoutSymbolicNameIsLookedUpUnderTheUsbDeviceClass)
{
    const SMachineDevice device{L"VID_7A7A&PID_0062", L"SER62", kUsbDeviceClass, false, true};
    WriteDevice(tree, device);
    ASSERT_TRUE(printer.IsInstalled());

    std::wstring path;
    EXPECT_TRUE(LookUpDevicePath(printer.Name(), path));
    EXPECT_EQ(path, LinkOf(device));
}

TEST_F(UsbDevicePathTest, AnInterfaceWithoutSymbolicLinkGivesThePathOfItsKeyName)
{
    const SMachineDevice device{L"VID_7A7A&PID_0063", L"SER63", kPrinterClass, true, false};
    WriteDevice(tree, device);
    ASSERT_TRUE(printer.IsInstalled());

    std::wstring path;
    EXPECT_TRUE(LookUpDevicePath(printer.Name(), path));
    EXPECT_EQ(path, L"\\\\?\\USB#VID_7A7A&PID_0063#SER63#" + std::wstring(kPrinterClass));
}

TEST_F(UsbDevicePathTest, WhatLeadsToNoDeviceLeavesThePathAsItWas)
{
    // The printer device carries the driver's description, but no USB device is its parent.
    tree.Set(kPrinterDevices + (L"7&ORPHAN&0&" + std::wstring(kPort)), L"DeviceDesc", L"KOVALTA TRV-61KZ");
    CTestPrinter elsewhere(UniqueName(L"TRV Path Elsewhere"), L"USB008");
    ASSERT_TRUE(printer.IsInstalled() && elsewhere.IsInstalled());

    for (const std::wstring& name : {printer.Name(), elsewhere.Name(), UniqueName(L"TRV No Such Queue")}) {
        std::wstring path = kUntouched;
        EXPECT_FALSE(LookUpDevicePath(name, path));
        EXPECT_EQ(path, kUntouched);
    }
}

// ---- The older platform family ----

// Wine shows a program the platform family of its version setting, read when the program starts:
// the case runs its other half in a process of this program started under "win98", and names the
// queue to it in the environment.
constexpr const char* kOlderFamilyChild = "TRV_OLDER_FAMILY_CHILD";
// The child's exit code when it found the path: a child that ran nothing also ends with 0.
constexpr int kChildFoundThePath = 23;
constexpr const wchar_t* kAppDefaults = L"Software\\Wine\\AppDefaults\\";
constexpr const wchar_t* kOlderClass = L"{7a7a0061-0000-4000-8000-00000000c1a5}";
constexpr const wchar_t* kOlderLink = L"\\\\.\\USBPRINT61KZ";

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring FileNameOf(const std::wstring& path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// The exit code of this program run with the arguments; -1 when it did not run.
int RunSelf(const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + OwnPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST_F(UsbDevicePathTest, TheOlderFamilyWalksItsOwnTree)
{
    const std::wstring older = L"Enum\\USBPRINT\\KOVALTATRV-61KZ_TEST\\";
    tree.Set(older + L"USB007&VID_7A7A&PID_0061&OTHER", L"DeviceDesc", L"Another Printer");
    tree.Set(older + L"USB007&VID_7A7A&PID_0061&SER61KZ", L"DeviceDesc", L"KOVALTA TRV-61KZ");
    tree.Set(L"Enum\\USB\\VID_7A7A&PID_0061\\SER61KZ", L"SymbolicName",
             L"\\DosDevices\\USBPRINT61KZ#" + std::wstring(kOlderClass));
    const std::wstring interfaces = kDeviceClasses + std::wstring(kOlderClass) + L"\\";
    // Passed over: its reference has no link.
    tree.Create(interfaces + L"0USBPRINT61KZ#" + kOlderClass + L"\\#");
    tree.Set(interfaces + L"USBPRINT61KZ#" + kOlderClass + L"\\#", L"SymbolicLink", kOlderLink);
    ASSERT_TRUE(printer.IsInstalled());
    const std::wstring version = kAppDefaults + FileNameOf(OwnPath());
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, version.c_str(), L"Version", REG_SZ, L"win98", sizeof L"win98"),
              ERROR_SUCCESS);
    _putenv_s(kOlderFamilyChild, WideToUtf8(printer.Name()).c_str());

    const int code = RunSelf(L"--gtest_filter=OlderFamilyChild.*");

    _putenv_s(kOlderFamilyChild, "");
    RegDeleteTreeW(HKEY_CURRENT_USER, version.c_str());
    EXPECT_EQ(code, kChildFoundThePath);
}

TEST(OlderFamilyChild, FindsTheInterfaceOfTheQueue)
{
    const char* child = std::getenv(kOlderFamilyChild);
    if (!child || *child == '\0') {
        GTEST_SKIP() << "the other half of TheOlderFamilyWalksItsOwnTree";
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    ASSERT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));

    std::wstring path;
    EXPECT_TRUE(LookUpDevicePath(Utf8ToWide(child), path));
    EXPECT_EQ(path, kOlderLink);
    std::fflush(stdout);
    std::_Exit(HasFailure() ? 1 : kChildFoundThePath);
}

} // namespace
