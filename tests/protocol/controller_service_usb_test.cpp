// The controller service over the real USB port, with the machine's queue on a private scheduler
// and its device on the emulated usbfs: what became of the file last handed over is the port's
// CUPS job, asked after and cancelled through the service.

#include "protocol/controller_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_machine.h"

namespace {

constexpr auto kMachineWait = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// The machine comes first: its scheduler before the monitor thread, its testbed before libusb.
class ControllerServiceUsbTest : public ::testing::Test {
protected:
    ~ControllerServiceUsbTest() override
    {
        m_service->DisconnectMachine();
        RemoveAccessLockFile(m_machine.QueueName());
    }

    // Connects and waits for the monitor's first status.
    bool ConnectAndWaitForTheMachine()
    {
        if (!m_service->ConnectMachine(m_machine.QueueName(), kConnectionTypeUSB)) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kMachineWait;
        while (m_service->GetMachineStatus().state == kNoStatus) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
        return true;
    }

    bool SendFile()
    {
        CMemFile image;
        image.Write("PUF", 3);
        image.SeekToBegin();
        return m_service->SendFileToMachine(image, L"Image");
    }

    CEmulatedUsbMachine m_machine{MachineScenario{}};
    std::shared_ptr<CControllerService> m_service = CControllerService::Create();
};

TEST_F(ControllerServiceUsbTest, TheLastSendIsAskedAfterAndCancelledAtThePortsQueue)
{
    ASSERT_TRUE(m_machine.IsReady());
    ASSERT_TRUE(m_machine.StopQueue());
    ASSERT_TRUE(ConnectAndWaitForTheMachine());
    EXPECT_EQ(m_service->GetLastSendState(), SendState::kUnknown);

    ASSERT_TRUE(SendFile());
    EXPECT_EQ(m_service->GetLastSendState(), SendState::kPending);
    EXPECT_TRUE(m_service->CancelLastSend());
    EXPECT_EQ(m_service->GetLastSendState(), SendState::kAborted);

    // Without a machine the port is not asked.
    m_service->DisconnectMachine();
    EXPECT_EQ(m_service->GetLastSendState(), SendState::kUnknown);
    EXPECT_FALSE(m_service->CancelLastSend());
}

} // namespace
