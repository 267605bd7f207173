// The USB controller against the simulated machine program over the simulated USB port, and its
// listing of machine queues through a private scheduler. Every case has a scheduler of its own, so
// that the real USB port never asks the computer's own.

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "protocol/vesk_usb_remote_controller.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/private_cupsd.h"
#include "updater/firmware_image.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class UsbControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cupsd.IsRunning()); }

    ~UsbControllerTest() override
    {
        m_controller.reset();
        if (!m_deviceName.empty()) {
            RemoveAccessLockFile(m_deviceName);
        }
    }

    // Starts the simulated machine under a device name of this process, one a queue may carry too.
    void StartMachine(std::vector<std::string> options = {})
    {
        StartMachineNamed("TRV-61KZ-Sim-" + std::to_string(getpid()), std::move(options));
    }

    void StartMachineNamed(const std::string& name, std::vector<std::string> options)
    {
        m_deviceName = std::wstring(name.begin(), name.end());
        options.insert(options.begin(), {"--name", name});
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
    }

    CPrivateCupsd m_cupsd;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CVeskUSBRemoteController> m_controller = std::make_unique<CVeskUSBRemoteController>();
    std::wstring m_deviceName;
};

TEST_F(UsbControllerTest, ListsTheMachineQueuesOnUsbByPrinterName)
{
    ASSERT_TRUE(m_cupsd.AddQueue("TRV-B", "usb://KOVALTA/TRV-61KZ?serial=B2"));
    ASSERT_TRUE(m_cupsd.AddQueue("trv-a", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    ASSERT_TRUE(m_cupsd.AddQueue("Label", "usb://OTHER/Label", "OTHER Label Printer"));
    ASSERT_TRUE(m_cupsd.AddQueue("TRV-Net", "socket://192.0.2.7:9100"));

    ASSERT_EQ(m_controller->EnumerateDevices(), 2);
    EXPECT_STREQ(m_controller->GetDeviceName(0), L"trv-a");
    EXPECT_STREQ(m_controller->GetDeviceName(1), L"TRV-B");
    EXPECT_EQ(m_controller->GetDeviceName(2), nullptr);
    EXPECT_EQ(m_controller->GetDeviceName(-1), nullptr);

    // Nobody listens there: the directory holds no socket.
    UseCupsServer((m_cupsd.GetDirectory() / "nobody.sock").string());
    EXPECT_EQ(m_controller->EnumerateDevices(), -1);
    EXPECT_EQ(m_controller->GetDeviceName(0), nullptr);
}

TEST_F(UsbControllerTest, SimulatorOfTheDriversNameOpensAtOnce)
{
    StartMachineNamed("KOVALTA TRV-61KZ", {});

    ASSERT_TRUE(m_controller->OpenSimulator(0));
    EXPECT_STREQ(m_controller->GetPortName(), kVeskDriverName);
    EXPECT_NE(m_controller->ReadStatus().state, kNoStatus);
}

// With no machine under the driver's name the switch fails. Without a notice target the real port
// comes back, so the machine started under another name is out of reach by that name.
TEST_F(UsbControllerTest, FailedSwitchWithoutTargetBringsTheUsbPortBack)
{
    StartMachine();
    ASSERT_TRUE(m_cupsd.AddQueue(std::string(m_deviceName.begin(), m_deviceName.end()),
                                 "usb://KOVALTA/TRV-61KZ?serial=NOT-PLUGGED-IN"));

    EXPECT_FALSE(m_controller->OpenSimulator(0));

    EXPECT_FALSE(m_controller->Open(m_deviceName));
    EXPECT_STREQ(m_controller->GetPortName(), m_deviceName.c_str());
    EXPECT_THAT(m_machine->Events("disconnect"), IsEmpty());
}

// A caller with a notice target keeps the simulated port after a failed switch, and opens the
// simulated machine by its device name later on.
TEST_F(UsbControllerTest, FailedSwitchWithTargetKeepsTheSimulatorForTheMachineNamedLater)
{
    StartMachine({"--unit1", "V123 B045", "--serial", "KZ61-USB-CTL"});
    CNoticeRecorder recorder;

    EXPECT_FALSE(m_controller->OpenSimulator(recorder.Target()));
    ASSERT_TRUE(m_controller->Open(m_deviceName));

    EXPECT_STREQ(m_controller->GetPortName(), m_deviceName.c_str());
    EXPECT_FALSE(m_controller->IsSwappingBytes());
    EXPECT_TRUE(AnswersInNormalMode(*m_controller, L"V200 B200", L"V123 B045"));
    std::wstring text;
    // The printer class's device ID, not the identity of request 524.
    ASSERT_TRUE(m_controller->GetDeviceId(text));
    EXPECT_EQ(text, L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:KZ61-USB-CTL;");
    EXPECT_TRUE(m_machine->WaitForEvents("device-id", 1, 5000));
    // The machine's attach reached the target.
    EXPECT_THAT(recorder.WaitFor(1), ElementsAre(kNoticeDevNodesChanged));
}

TEST_F(UsbControllerTest, DisconnectFromTheSimulatorLeavesTheUsbPortCurrentAndClosed)
{
    StartMachine();
    CNoticeRecorder recorder;
    EXPECT_FALSE(m_controller->OpenSimulator(recorder.Target()));
    ASSERT_TRUE(m_controller->Open(m_deviceName));

    m_controller->Disconnect();

    EXPECT_TRUE(m_machine->WaitForEvents("disconnect", 1, 5000));
    EXPECT_THAT(recorder.WaitFor(2), ElementsAre(kNoticeDevNodesChanged, kNoticeDevNodesChanged));
    EXPECT_STREQ(m_controller->GetPortName(), L"");
    EXPECT_EQ(m_controller->ReadStatus().state, kNoStatus);
    std::wstring id;
    EXPECT_FALSE(m_controller->GetDeviceId(id));
    // The machine still runs; only the simulated port could reach it by this name.
    EXPECT_FALSE(m_controller->Open(m_deviceName));
}

} // namespace
