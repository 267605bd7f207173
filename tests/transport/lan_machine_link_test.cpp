// The command protocol, unchanged, over the LAN ports against the simulated machine program running
// as a separate process: the printer-queue port finds the machine's host through a private CUPS
// scheduler, the one-shot port carries the requests as frames, and images go as raw jobs that the
// scheduler delivers to the machine's data port.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/machine_event.h"
#include "platform/crc32.h"
#include "platform/file.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/bytes.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/test_controller.h"
#include "tests/support/shipped_image.h"
#include "transport/lan_one_shot_remote_control_port.h"
#include "transport/lan_printer_remote_control_port.h"
#include "updater/firmware_image.h"

namespace {

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;
constexpr const wchar_t* kQueueName = L"TRV-61KZ-Net";

class LanMachineLinkTest : public ::testing::Test {
protected:
    // Starts the machine on its own loopback address, with ports the system chooses, and a queue
    // for it, then opens the controller's port through the queue.
    void Start(const std::string& address, std::vector<std::string> options)
    {
        m_address = address;
        ASSERT_TRUE(m_cupsd.IsRunning());
        const std::vector<std::string> lanEnd = LanEndOptions(address);
        options.insert(options.end(), lanEnd.begin(), lanEnd.end());
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
        const SLanPorts ports = ReadyLanPorts(*m_machine);
        ASSERT_GT(ports.control, 0);
        ASSERT_GT(ports.data, 0);
        ASSERT_TRUE(m_cupsd.AddQueue("TRV-61KZ-Net", "socket://" + address + ":" + std::to_string(ports.data)));
        // The data port given here is never used: files go through the queue.
        m_lanPort = std::make_unique<CLANOneShotRemoteControlPort>(kPortTimeoutMilliseconds, ports.control, ports.data);
        m_port = std::make_unique<CLANPrinterRemoteControlPort>(m_lanPort.get());
        m_port->SetPrinterName(kQueueName);
        m_controller = std::make_unique<CTestController>(m_port.get());
        ASSERT_TRUE(m_controller->OpenPort());
        EXPECT_STREQ(m_lanPort->GetAddress(), std::wstring(address.begin(), address.end()).c_str());
    }

    ~LanMachineLinkTest() override
    {
        m_controller.reset();
        m_port.reset();
        m_lanPort.reset();
        RemoveAccessLockFile(LanAccessLockName(m_address));
    }

    CPrivateCupsd m_cupsd;
    std::string m_address;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CLANOneShotRemoteControlPort> m_lanPort;
    std::unique_ptr<CLANPrinterRemoteControlPort> m_port;
    std::unique_ptr<CTestController> m_controller;
};

class LanByteOrderTest : public LanMachineLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LanByteOrderTest, ProbeStatusTextsIdentityAndErrorNumbersReadAlike)
{
    const bool bigEndian = GetParam();
    std::vector<std::string> options = {"--unit1", "V123 B045", "--error-numbers", "1A2B-0C0D", "--serial", "KZ61-LAN"};
    if (bigEndian) {
        options.push_back("--big-endian");
    }
    Start(bigEndian ? "127.0.30.11" : "127.0.30.12", options);
    EXPECT_EQ(m_controller->IsSwappingBytes(), bigEndian);

    EXPECT_TRUE(AnswersInNormalMode(*m_controller, L"V200 B200", L"V123 B045"));
    std::wstring text;
    ASSERT_TRUE(m_controller->GetDeviceId(text));
    EXPECT_EQ(text, L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61-LAN;");
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_TRUE(m_controller->ReadErrorCode(first, second));
    EXPECT_EQ(first, 0x1A2B);
    EXPECT_EQ(second, 0x0C0D);
}

INSTANTIATE_TEST_SUITE_P(Machines, LanByteOrderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

// The port's own data connection, which the LAN controller does not use: the bytes arrive whole.
TEST_F(LanMachineLinkTest, FileOnTheDataPortReachesTheMachineWhole)
{
    Start("127.0.30.14", {});
    const Bytes data = Pattern(70000);
    CMemFile file;
    ASSERT_TRUE(file.Write(data.data(), data.size()));
    file.SeekToBegin();

    EXPECT_TRUE(m_lanPort->SendFile(file, nullptr));
    ASSERT_TRUE(m_machine->WaitForEvents("lan-job", 1, 5000));
    EXPECT_EQ(JsonNumber(m_machine->Events("lan-job").front(), "size"), 70000);
}

TEST_F(LanMachineLinkTest, ImageSentThroughTheQueueUpdatesTheUnit)
{
    Start("127.0.30.13", kFastMachineOptions);
    const Bytes image = ShippedImage(kFirmwareImageTable[0].resourceId);
    CMemFile file;
    ASSERT_TRUE(!image.empty() && FillMemoryFile(file, image));

    EXPECT_TRUE(UpdateOneImage(*m_controller, kMainUnitId, [&] { return m_controller->SendFile(file, nullptr); }));

    std::wstring text;
    ASSERT_TRUE(m_controller->GetVersionText(kMainUnitId, text));
    EXPECT_EQ(text, L"V200 B300");
    const std::vector<std::string> jobs = m_machine->Events("lan-job");
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(JsonNumber(jobs[0], "size"), static_cast<long long>(image.size()));
    const std::vector<std::string> images = m_machine->Events("image");
    ASSERT_EQ(images.size(), 1U);
    // The machine logs an image by its size and CRC-32.
    EXPECT_EQ(JsonNumber(images[0], "size"), static_cast<long long>(image.size()));
    EXPECT_EQ(JsonNumber(images[0], "crc32"), Crc32(image));
    const std::vector<SCupsJob> cupsJobs = m_cupsd.GetJobs();
    ASSERT_EQ(cupsJobs.size(), 1U);
    EXPECT_EQ(cupsJobs[0].name, "RemoteController");
    EXPECT_EQ(cupsJobs[0].state, IPP_JSTATE_COMPLETED);
}

// A reply the port must refuse fails the one request it answers; the port stays usable.
struct SReplyFaultCase {
    const char* what;
    const char* option;
    const char* address;
};

class LanReplyFaultTest : public LanMachineLinkTest, public ::testing::WithParamInterface<SReplyFaultCase> {};

TEST_P(LanReplyFaultTest, FailsTheOneStatusReadItAnswersAndNoOther)
{
    // Opening takes the first reply (the byte-order probe); the fault hits the second.
    Start(GetParam().address, {GetParam().option, "2"});

    EXPECT_EQ(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_EQ(m_machine->Events("lan-fault").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LanReplyFaultTest,
    ::testing::Values(SReplyFaultCase{"BadChecksum", "--bad-checksum-reply", "127.0.30.21"},
                      SReplyFaultCase{"BadLength", "--bad-length-reply", "127.0.30.22"},
                      SReplyFaultCase{"SplitInTwo", "--split-reply", "127.0.30.23"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LanMachineLinkTest, BusyRepliesAreAskedAgainUntilTheMachineAnswers)
{
    // Eleven busy replies to the first status read: the twelfth request is answered.
    Start("127.0.30.24", {"--busy-at", "2", "--busy-count", "11"});

    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_EQ(m_machine->Events("lan-busy").size(), 11U);
}

} // namespace
