// The USB port's and the LAN printer-queue port's spooler side under Wine: the machine's queues
// installed in the prefix, their ports mapped to commands that hand the job's bytes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

#include <optional>
#include <process.h>
#include <thread>

#include "platform/socket.h"
#include "platform/text.h"
#include "tests/windows/transport/test_printer.h"
#include "transport/lan_one_shot_remote_control_port.h"
#include "transport/lan_printer_remote_control_port.h"
#include "transport/usb_remote_control_port.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

// Larger than one piece of a job, and not a multiple of it.
constexpr std::size_t kDocumentSize = 100000;

std::wstring UniqueName(const std::wstring& stem)
{
    return stem + L" " + std::to_wstring(_getpid());
}

std::wstring CopyTo(const STestFile& file)
{
    return L"|cat > " + Utf8ToWide(file.unixPath);
}

std::vector<std::wstring> ListedDevices(CUSBRemoteControlPort& port, int count)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.emplace_back(port.GetListedDevice(i));
    }
    return names;
}

class SpoolerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const STestFile& file : m_files) {
            DeleteFileW(file.windowsPath.c_str());
        }
    }

    STestFile OutputFile(const std::wstring& stem)
    {
        m_files.push_back(TemporaryTestFile(stem));
        return m_files.back();
    }

    // A queue of the machine on USB001 whose jobs are copied to the case's file, named to the port.
    void UseCopyingQueue(const std::wstring& stem)
    {
        printer.emplace(UniqueName(stem), L"USB001");
        output = OutputFile(L"trv-usb-job");
        ASSERT_TRUE(printer->IsInstalled());
        ASSERT_TRUE(printer->MapPortTo(CopyTo(output)));
        port.SetDeviceName(printer->Name());
    }

    std::vector<STestFile> m_files;
    std::optional<CTestPrinter> printer;
    STestFile output;
    CUSBRemoteControlPort port;
};

TEST_F(SpoolerTest, UsbPortHandsTheWholeDocumentToTheQueuesPort)
{
    UseCopyingQueue(L"TRV USB");
    CBytesSource source(Pattern(kDocumentSize));

    EXPECT_TRUE(port.SendFile(source, nullptr));

    EXPECT_EQ(WaitForFileBytes(output.windowsPath, kDocumentSize), Pattern(kDocumentSize));
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kNone);
    // Wine's spooler forgets a job once it has handed it on: there is nothing left to cancel.
    EXPECT_EQ(printer->CountJobs(), 0);
    EXPECT_EQ(port.GetLastSendState(), SendState::kUnknown);
    EXPECT_FALSE(port.CancelLastSend());
}

TEST_F(SpoolerTest, AJobThePortNeverTookIsAFailureAndIsCancelled)
{
    CTestPrinter unmapped(UniqueName(L"TRV Unmapped"), L"USB002");
    ASSERT_TRUE(unmapped.IsInstalled());
    port.SetDeviceName(unmapped.Name());
    CBytesSource source(Pattern(1000));

    EXPECT_FALSE(port.SendFile(source, L"Lost"));

    EXPECT_NE(port.GetLastFailureCause(), FailureCause::kNone);
    EXPECT_EQ(unmapped.CountJobs(), 0);
}

// Wine's spooler delivers what was spooled when the printer is closed: its SetJobW does not cancel
// and its AbortPrinter does nothing, which on Windows drop the job. What the port owes is the
// failure.
TEST_F(SpoolerTest, ADocumentCutShortIsAFailure)
{
    UseCopyingQueue(L"TRV Cut");
    CBytesSource source(Pattern(kDocumentSize), 40000);

    EXPECT_FALSE(port.SendFile(source, L"Cut"));
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kOther);
}

TEST_F(SpoolerTest, AnEmptySourceIsAnEmptyJob)
{
    UseCopyingQueue(L"TRV Empty");
    CBytesSource source({});

    EXPECT_TRUE(port.SendFile(source, nullptr));
    EXPECT_TRUE(ReadWholeFile(output.windowsPath).empty());
}

TEST_F(SpoolerTest, TheListingTakesTheMachinesDriverOnUsbPortsOnly)
{
    CTestPrinter usb(UniqueName(L"TRV On USB"), L"USB001");
    CTestPrinter lowerCaseDriver(UniqueName(L"TRV Lower Case"), L"USB002", L"kovalta trv-61kz");
    CTestPrinter parallel(UniqueName(L"TRV On LPT"), L"LPT1:");
    CTestPrinter lowerCasePort(UniqueName(L"TRV Lower Port"), L"usb001");
    ASSERT_TRUE(usb.IsInstalled() && lowerCaseDriver.IsInstalled() && parallel.IsInstalled() &&
                lowerCasePort.IsInstalled());

    const int count = port.ListDevices(kMachineDriver, false);

    ASSERT_GE(count, 2);
    const std::vector<std::wstring> names = ListedDevices(port, count);
    EXPECT_THAT(names, Contains(usb.Name()));
    EXPECT_THAT(names, Contains(lowerCaseDriver.Name()));
    EXPECT_THAT(names, Not(Contains(parallel.Name())));
    EXPECT_THAT(names, Not(Contains(lowerCasePort.Name())));
    EXPECT_EQ(port.GetListedDevice(-1), nullptr);
    EXPECT_EQ(port.GetListedDevice(count), nullptr);
    // No device of the queues is known to the registry, so none opens.
    EXPECT_EQ(port.ListDevices(kMachineDriver, true), 0);
}

// ---- The LAN printer-queue port ----

constexpr const char* kLanHost = "127.0.0.121";
constexpr std::uint16_t kRawPort = 9100;
constexpr const wchar_t* kTcpIpPortsKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

// A Standard TCP/IP port's settings, written for the test and removed after it.
class CTcpIpPortKey {
public:
    CTcpIpPortKey(std::wstring port, const std::wstring& hostName, const std::wstring& ipAddress)
        : m_strKey(kTcpIpPortsKey + std::move(port))
    {
        m_bWritten = Set(L"HostName", hostName) && Set(L"IPAddress", ipAddress);
    }
    ~CTcpIpPortKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_strKey.c_str()); }
    bool IsWritten() const { return m_bWritten; }

private:
    bool Set(const wchar_t* name, const std::wstring& text)
    {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, m_strKey.c_str(), name, REG_SZ, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    std::wstring m_strKey;
    bool m_bWritten;
};

// Takes one connection on the host's raw port and keeps what it brings until it ends.
class CRawPortListener {
public:
    CRawPortListener()
    {
        SIpv4Endpoint endpoint;
        m_bListening = ResolveIpv4(kLanHost, kRawPort, endpoint) && (m_listener = CSocket::CreateTcp()).IsValid() &&
                       m_listener.Listen(endpoint, 1);
        if (m_bListening) {
            m_thread = std::thread([this] { Take(); });
        }
    }
    ~CRawPortListener()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool IsListening() const { return m_bListening; }
    // The bytes of the connection once it has ended.
    Bytes Received()
    {
        m_thread.join();
        return m_received;
    }

private:
    void Take()
    {
        if (m_listener.WaitReadable(10000) != 1) {
            return;
        }
        CSocket connection = m_listener.Accept();
        connection.SetTimeouts(10000);
        std::uint8_t piece[4096];
        long count;
        while ((count = connection.Receive(piece, sizeof piece)) > 0) {
            m_received.insert(m_received.end(), piece, piece + count);
        }
    }

    CSocket m_listener;
    bool m_bListening = false;
    Bytes m_received;
    std::thread m_thread;
};

TEST_F(SpoolerTest, LanQueueStreamsTheJobToItsHostAndGivesTheHostToTheLanPort)
{
    const std::wstring portName = L"IP_" + Utf8ToWide(kLanHost);
    CTcpIpPortKey settings(portName, L"", Utf8ToWide(kLanHost));
    CTestPrinter lanQueue(UniqueName(L"TRV LAN"), portName);
    CTestPrinter usb(UniqueName(L"TRV LAN On USB"), L"USB001");
    ASSERT_TRUE(settings.IsWritten());
    ASSERT_TRUE(lanQueue.IsInstalled() && usb.IsInstalled());
    ASSERT_TRUE(lanQueue.MapPortTo(L"|bash -c 'cat > /dev/tcp/" + Utf8ToWide(kLanHost) + L"/9100'"));
    CRawPortListener listener;
    ASSERT_TRUE(listener.IsListening());
    CLANOneShotRemoteControlPort lanPort(1000);
    CLANPrinterRemoteControlPort queuePort(&lanPort);

    const int count = queuePort.EnumeratePrinters(kMachineDriver);
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.emplace_back(queuePort.GetPrinterName(i));
    }
    EXPECT_THAT(names, Contains(lanQueue.Name()));
    EXPECT_THAT(names, Not(Contains(usb.Name())));

    queuePort.SetPrinterName(lanQueue.Name());
    queuePort.Open();
    EXPECT_EQ(std::wstring(lanPort.GetAddress()), Utf8ToWide(kLanHost));
    CBytesSource source(Pattern(kDocumentSize));
    EXPECT_TRUE(queuePort.SendFile(source, nullptr));
    EXPECT_EQ(listener.Received(), Pattern(kDocumentSize));
}

TEST_F(SpoolerTest, ATcpIpPortsHostNameComesBeforeItsIpAddress)
{
    CTcpIpPortKey settings(L"IP_TRV_NAMED", L"trv-machine.example", L"127.0.0.122");
    CTestPrinter lanQueue(UniqueName(L"TRV LAN Named"), L"IP_TRV_NAMED");
    ASSERT_TRUE(settings.IsWritten() && lanQueue.IsInstalled());
    CLANOneShotRemoteControlPort lanPort(1000);
    CLANPrinterRemoteControlPort queuePort(&lanPort);
    queuePort.SetPrinterName(lanQueue.Name());

    queuePort.Open();
    EXPECT_EQ(std::wstring(lanPort.GetAddress()), L"trv-machine.example");
}

TEST_F(SpoolerTest, LanQueueWithoutATcpIpPortDoesNotOpen)
{
    CTestPrinter usb(UniqueName(L"TRV Not LAN"), L"USB001");
    ASSERT_TRUE(usb.IsInstalled());
    CLANOneShotRemoteControlPort lanPort(1000);
    CLANPrinterRemoteControlPort queuePort(&lanPort);
    queuePort.SetPrinterName(usb.Name());

    EXPECT_FALSE(queuePort.Open());
    EXPECT_EQ(std::wstring(lanPort.GetAddress()), L"");
}

} // namespace
