// Whole installs through the real USB port, as on a computer with the machine plugged in: the
// updater, the controller service's monitor and the install session over the USB port, which finds
// the machine through its queue on a private CUPS scheduler and reaches it on the emulated usbfs,
// with the simulated machine's model behind both. The machine re-enumerates at every restart: it
// comes back under the next device number, once at another port.

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/controller_service.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/emulated_usb_machine.h"
#include "tests/support/machine_log.h"
#include "tests/support/simulated_install.h"

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Not;

namespace {

MachineScenario QuickMachine()
{
    MachineScenario scenario;
    scenario.restartMilliseconds = kQuickRestartMilliseconds;
    scenario.writeMilliseconds = kQuickWriteMilliseconds;
    return scenario;
}

// "node at port" of each address.
std::vector<std::string> Places(const std::vector<SUsbAddress>& addresses)
{
    std::vector<std::string> places;
    for (const SUsbAddress& address : addresses) {
        places.push_back(std::to_string(address.deviceNumber) + " at " + address.port);
    }
    return places;
}

std::wstring MachineVersion(int unit)
{
    std::wstring text;
    GetMachineVersionText(text, unit);
    return text;
}

// The machine comes first: its scheduler before any thread, its testbed before libusb.
class UsbInstallTest : public ::testing::Test {
protected:
    ~UsbInstallTest() override
    {
        DisconnectMachine();
        RemoveAccessLockFile(m_machine.QueueName());
    }

    SSessionRun Install(const PollAction& onPoll = nullptr)
    {
        m_updater = StartInstaller(m_machine.QueueName());
        return m_updater ? RunInstallSession(*m_updater, onPoll) : SSessionRun{};
    }

    // The install ended with every image written whole and the new versions in force.
    void ExpectNewVersions(const SSessionRun& run)
    {
        EXPECT_EQ(run.check.installCount, 4);
        EXPECT_EQ(run.install.currentVersion, L"V310");
        EXPECT_EQ(run.install.remainingCount, 0);
        EXPECT_THAT(ImagesWrittenBy(m_machine), ElementsAre("0 boot program B300", "0 firmware V310",
                                                            "1 boot program B300", "1 firmware V300"));
        EXPECT_EQ(MachineVersion(0), L"V310 B300");
        EXPECT_EQ(MachineVersion(1), L"V300 B300");
    }

    CEmulatedUsbMachine m_machine{QuickMachine()};
    std::unique_ptr<CVeskUpdater> m_updater;
};

TEST_F(UsbInstallTest, AllFourImagesAreInstalledWhileTheMachineComesBackUnderNewNumbers)
{
    ASSERT_TRUE(m_machine.IsReady());

    const SSessionRun run = Install();

    ASSERT_EQ(run.outcome, InstallOutcome::kInstalled) << "after " << run.install.polls << " polls";
    ExpectNewVersions(run);
    // Into update mode, after each of the first three images, and back into normal mode.
    EXPECT_EQ(m_machine.Events("restart").size(), 5u);
    EXPECT_THAT(Places(m_machine.Addresses()),
                ElementsAre("2 at 1-1", "3 at 1-1", "4 at 1-2", "5 at 1-2", "6 at 1-2", "7 at 1-2"));
}

// Once the machine has left its first number and port, another printer of the model gets both: a
// port that kept the machine's first node would reach that printer.
TEST_F(UsbInstallTest, APrinterThatTakesOverTheMachinesFirstNumberIsNeverOpenedAsTheMachine)
{
    ASSERT_TRUE(m_machine.IsReady());
    const SUsbAddress first = m_machine.Addresses().front();
    bool taken = false;

    const SSessionRun run = Install([&](CInstallSession&, const SInstallProgress&) {
        if (!taken && m_machine.Addresses().back().port != first.port) {
            m_machine.AddOtherPrinter("K61Z0099", first);
            taken = true;
        }
    });

    ASSERT_TRUE(taken);
    EXPECT_THAT(m_machine.OtherPrintersSetupPackets(),
                Each(Field(&SSetupPacket::requestType, Not(AnyOf(0x41, 0xC1)))));
    ASSERT_EQ(run.outcome, InstallOutcome::kInstalled) << "after " << run.install.polls << " polls";
    ExpectNewVersions(run);
}

} // namespace
