// The LAN port against the simulated machine running as its own process on 127.0.10.120 to
// 127.0.10.129: the command protocol over the port's frames, a busy machine, a file on the data port.

#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/text.h"
#include "protocol/remote_request.h"
#include "tests/support/bytes.h"
#include "tests/support/machine_process.h"
#include "tests/support/scripted_lan_peer.h"
#include "tests/support/test_controller.h"
#include "transport/lan_one_shot_remote_control_port.h"

namespace {

// The same 5 seconds serve as the port's time-out, while kEventWait bounds the wait for the
// machine's own reports.
constexpr std::uint32_t kTimeout = 5000;
constexpr std::uint32_t kEventWait = 5000;

// The machine on its own loopback address, its ports chosen by the system, and a LAN port to it.
class LanPortMachineTest : public ::testing::Test {
protected:
    void StartMachine(int host, std::vector<std::string> options = {})
    {
        m_strAddress = "127.0.10." + std::to_string(host);
        // A lock file left by a run that broke off goes away before the port is made; TearDown
        // removes the one this run leaves.
        std::remove(LanAccessLockPath(m_strAddress).c_str());
        std::vector<std::string> arguments = {"--lan", m_strAddress, "--control-port", "0", "--data-port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        machine = std::make_unique<CMachineProcess>(arguments);
        ASSERT_TRUE(machine->IsReady());
        // Port 0 on the command line lets the system choose, so the real numbers come from the
        // machine's ready event. The port can therefore be made only after it.
        const std::vector<std::string> ready = machine->Events("ready");
        ASSERT_FALSE(ready.empty());
        port = std::make_unique<CLANOneShotRemoteControlPort>(
            kTimeout, static_cast<std::uint16_t>(JsonNumber(ready.front(), "controlPort")),
            static_cast<std::uint16_t>(JsonNumber(ready.front(), "dataPort")));
        port->SetAddress(Utf8ToWide(m_strAddress));
    }

    void TearDown() override
    {
        // The port goes first, so that it ends its connection and gives back the lock while the
        // machine still runs and before the lock file is removed.
        port.reset();
        if (machine) {
            machine->Stop();
        }
        std::remove(LanAccessLockPath(m_strAddress).c_str());
    }

    std::string m_strAddress;
    std::unique_ptr<CMachineProcess> machine;
    std::unique_ptr<CLANOneShotRemoteControlPort> port;
};

TEST_F(LanPortMachineTest, TheCommandProtocolRunsOverThePort)
{
    StartMachine(120, {"--unit0", "V310 B300"});
    CTestController controller(port.get());

    ASSERT_TRUE(controller.Open(L""));
    EXPECT_NE(controller.ReadStatus().state, 0xFFFFFFFFu);
    std::wstring version;
    EXPECT_TRUE(controller.GetVersionText(0, version));
    EXPECT_EQ(version, L"V310 B300");
}

TEST_F(LanPortMachineTest, ABusyMachineIsAskedAgainUntilItAnswers)
{
    // The first three requests meet a busy machine and the fourth is answered. The port's retries
    // run in real time here, and the three lan-busy events show that they reached the machine.
    StartMachine(121, {"--busy-at", "1", "--busy-count", "3"});
    ASSERT_TRUE(port->Open());

    EXPECT_TRUE(port->IsConnected());
    EXPECT_EQ(machine->Events("lan-busy").size(), 3u);
}

TEST_F(LanPortMachineTest, AFileReachesTheMachineWhole)
{
    StartMachine(122);
    // 70000 does not fit in 16 bits: a size cut to them would be reported as 4464.
    const Bytes data = Pattern(70000);
    CMemFile file;
    ASSERT_TRUE(file.Write(data.data(), data.size()));
    // Writing leaves the position at the end, and SendFile sends from the current position.
    file.SeekToBegin();

    EXPECT_TRUE(port->SendFile(file, nullptr));
    // The machine reports the job from its own process, possibly after SendFile has returned, so
    // the event has to be waited for.
    ASSERT_TRUE(machine->WaitForEvents("lan-job", 1, kEventWait));
    EXPECT_EQ(JsonNumber(machine->Events("lan-job").front(), "size"), 70000);
}

} // namespace
