// The LAN one-shot controller against the simulated machine program's TCP end, reached through a
// network queue of a private scheduler: the listing, the command protocol, an image as a raw job,
// and the switch to the LAN simulator port under the same queue and back. Each case has a loopback
// address of its own (127.0.32.x).

#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "machine/machine_event.h"
#include "platform/crc32.h"
#include "platform/file.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/shipped_image.h"
#include "updater/firmware_image.h"

using ::testing::ElementsAre;

namespace {

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;
constexpr const char* kQueueName = "TRV-61KZ-Net";
constexpr const wchar_t* kWideQueueName = L"TRV-61KZ-Net";
class LanControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cupsd.IsRunning()); }

    ~LanControllerTest() override
    {
        m_controller.reset();
        if (!m_address.empty()) {
            RemoveAccessLockFile(LanAccessLockName(m_address));
        }
    }

    // Starts the machine on the address with ports the system chooses, adds the network queue
    // that leads to it, and makes the controller for the machine's ports.
    void Start(const std::string& address, std::vector<std::string> options = {})
    {
        m_address = address;
        const std::vector<std::string> lanEnd = LanEndOptions(address);
        options.insert(options.end(), lanEnd.begin(), lanEnd.end());
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
        const SLanPorts ports = ReadyLanPorts(*m_machine);
        ASSERT_GT(ports.control, 0);
        ASSERT_GT(ports.data, 0);
        ASSERT_TRUE(m_cupsd.AddQueue(kQueueName, "socket://" + address + ":" + std::to_string(ports.data)));
        m_controller =
            std::make_unique<CVeskLANOneShotRemoteController>(kPortTimeoutMilliseconds, ports.control, ports.data);
    }

    // The notices received so far, each before the marker posted now.
    CPrivateCupsd m_cupsd;
    std::string m_address;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CVeskLANOneShotRemoteController> m_controller;
};

TEST_F(LanControllerTest, ListsTheMachineQueuesOfANetworkHostByPrinterName)
{
    ASSERT_TRUE(m_cupsd.AddQueue("trv-second", "socket://192.0.2.7"));
    ASSERT_TRUE(m_cupsd.AddQueue(kQueueName, "socket://127.0.32.1:9100"));
    ASSERT_TRUE(m_cupsd.AddQueue("TRV-Usb", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    ASSERT_TRUE(m_cupsd.AddQueue("Label", "socket://192.0.2.9", "OTHER Label Printer"));
    CVeskLANOneShotRemoteController controller(kPortTimeoutMilliseconds);

    ASSERT_EQ(controller.EnumerateDevices(), 2);
    EXPECT_STREQ(controller.GetDeviceName(0), kWideQueueName);
    EXPECT_STREQ(controller.GetDeviceName(1), L"trv-second");
    EXPECT_EQ(controller.GetDeviceName(2), nullptr);
    EXPECT_EQ(controller.GetDeviceName(-1), nullptr);

    // Nobody listens there: the directory holds no socket.
    UseCupsServer((m_cupsd.GetDirectory() / "nobody.sock").string());
    EXPECT_EQ(controller.EnumerateDevices(), -1);
    EXPECT_EQ(controller.GetDeviceName(0), nullptr);
}

TEST_F(LanControllerTest, OpenThroughTheQueueSpeaksTheProtocolWithTheMachine)
{
    Start("127.0.32.2", {"--unit1", "V123 B045", "--serial", "KZ61-LAN-CTL"});

    ASSERT_TRUE(m_controller->Open(kWideQueueName));

    EXPECT_STREQ(m_controller->GetPortName(), kWideQueueName);
    EXPECT_TRUE(AnswersInNormalMode(*m_controller, L"V200 B200", L"V123 B045"));
    std::wstring text;
    // The identity of request 524 on the bulk channel.
    ASSERT_TRUE(m_controller->GetDeviceId(text));
    EXPECT_EQ(text, L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61-LAN-CTL;");
    const auto isIdentityRequest = [](const std::string& line) { return JsonNumber(line, "code") == 524; };
    EXPECT_TRUE(m_machine->WaitForEvents("request", 1, 1000, isIdentityRequest));
}

TEST_F(LanControllerTest, ImageSentThroughTheQueueArrivesByteForByte)
{
    Start("127.0.32.3", kFastMachineOptions);
    const Bytes image = ShippedImage(kFirmwareImageTable[3].resourceId);
    CMemFile file;
    ASSERT_TRUE(!image.empty() && FillMemoryFile(file, image));
    ASSERT_TRUE(m_controller->Open(kWideQueueName));

    EXPECT_TRUE(UpdateOneImage(*m_controller, kChangerUnitId, [&] { return m_controller->SendFile(file, nullptr); }));

    const std::vector<std::string> images = m_machine->Events("image");
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(JsonNumber(images[0], "size"), static_cast<long long>(image.size()));
    EXPECT_EQ(JsonNumber(images[0], "crc32"), Crc32(image));
    std::wstring text;
    ASSERT_TRUE(m_controller->GetVersionText(kChangerUnitId, text));
    EXPECT_EQ(text, L"V300 B200");
}

// The simulator's queue port takes the queue the real one was opened with, and its port is the one
// that answers from then on: only it posts device-change notices.
TEST_F(LanControllerTest, SimulatorOpensUnderTheQueueTheRealPortWasOpenedWith)
{
    Start("127.0.32.4");
    ASSERT_TRUE(m_controller->Open(kWideQueueName));
    CNoticeRecorder recorder;

    ASSERT_TRUE(m_controller->OpenSimulator(recorder.Target()));

    EXPECT_STREQ(m_controller->GetPortName(), kWideQueueName);
    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_THAT(recorder.UpToNow(1), ElementsAre(kNoticeDevNodesChanged, kMarkerNotice));
}

TEST_F(LanControllerTest, SimulatorWithoutAQueueFailsAndLeavesTheRealPortCurrent)
{
    Start("127.0.32.5");
    CNoticeRecorder recorder;

    EXPECT_FALSE(m_controller->OpenSimulator(recorder.Target()));
    EXPECT_STREQ(m_controller->GetPortName(), L"");

    ASSERT_TRUE(m_controller->Open(kWideQueueName));
    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_THAT(recorder.UpToNow(0), ElementsAre(kMarkerNotice));
}

TEST_F(LanControllerTest, DisconnectFromTheSimulatorMakesTheRealPortCurrentAndClosed)
{
    Start("127.0.32.6");
    ASSERT_TRUE(m_controller->Open(kWideQueueName));
    CNoticeRecorder recorder;
    ASSERT_TRUE(m_controller->OpenSimulator(recorder.Target()));

    m_controller->Disconnect();

    EXPECT_EQ(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_STREQ(m_controller->GetPortName(), kWideQueueName);
    // Opened again without a notice: the real port's open.
    ASSERT_TRUE(m_controller->Open(kWideQueueName));
    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
    EXPECT_THAT(recorder.UpToNow(1), ElementsAre(kNoticeDevNodesChanged, kMarkerNotice));
}

} // namespace
