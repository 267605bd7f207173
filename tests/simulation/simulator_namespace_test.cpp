// The simulator's objects in namespaces: without one their names are exactly the wire's; with one,
// simulated machine programs of the same name serve their own installer ends side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "platform/shared_memory.h"
#include "platform/text.h"
#include "simulation/usb_simulator_channel.h"
#include "tests/support/machine_process.h"
#include "tests/support/simulator_namespace.h"

namespace {

TEST(SimulatorNames, ExactlyTheWiresWithoutANamespaceAndPrefixedWithOne)
{
    const struct {
        std::wstring nameSpace;
        std::string block;    // the object of the machine named TRV-61KZ
        std::string control;  // the object of the control request event
    } cases[] = {
        {L"", "/IPC Memory for TRV-61KZ", "/USB Simulator Control Request"},
        {L"run 2", "/run 2%2FIPC Memory for TRV-61KZ", "/run 2%2FUSB Simulator Control Request"},
        {L"test-7/other", "/test-7%2Fother%2FIPC Memory for TRV-61KZ",
         "/test-7%2Fother%2FUSB Simulator Control Request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SharedMemoryObjectName(SimulatorMemoryName(c.nameSpace, L"TRV-61KZ")), c.block);
        EXPECT_EQ(SharedMemoryObjectName(SimulatorEventNames(c.nameSpace)[kEventControlRequest]), c.control);
    }
    const auto plain = SimulatorEventNames(L"");
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), kSimulatorEventNames.begin()));
}

// What one installer end sends its machine, and what tells that machine from the other.
struct SEnd {
    std::string serial;
    std::uint16_t writeCode;  // of a vendor write the machine does not know, which it only logs
};

constexpr int kRounds = 25;
constexpr std::uint16_t kDeviceIdLength = 255;
constexpr std::uint8_t kTypeClassRead = 0xA1;
constexpr std::uint8_t kGetDeviceId = 0;
constexpr std::uint8_t kTypeVendorWrite = 0x41;
constexpr std::uint8_t kVendorRequest = 1;

// Reads the device ID and writes the end's code, kRounds times; the rounds whose device ID was the
// end's own machine's.
int Exchange(CUSBSimulatorChannel& channel, const SEnd& end)
{
    const std::string serial = "SN:" + end.serial + ";";
    int own = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::array<char, kDeviceIdLength> reply{};
        const int length = channel.ControlIn(kTypeClassRead, kGetDeviceId, 0, 0, reply.data(), kDeviceIdLength);
        // The reply starts with its two-byte length.
        if (length > 2 && std::string(reply.data() + 2, length - 2).ends_with(serial)) {
            ++own;
        }
        const std::uint8_t data[] = {1, 2, 3, 4};
        channel.ControlOut(kTypeVendorWrite, kVendorRequest, end.writeCode, 0, data, sizeof data);
    }
    return own;
}

int RequestsWithCode(const CMachineProcess& machine, std::uint16_t code)
{
    const std::vector<std::string> requests = machine.Events("request");
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const std::string& line) { return JsonNumber(line, "code") == code; }));
}

TEST(SimulatorNamespaces, MachinesOfOneNameServeTheirOwnInstallerEndsSideBySide)
{
    const std::string name = "namespace test " + std::to_string(getpid());
    const std::wstring deviceName = Utf8ToWide(name);
    const std::wstring otherNamespace = TestSimulatorNamespace(L"other");
    const SEnd ownEnd{"OWN-1", 0x0991};
    const SEnd otherEnd{"OTHER-2", 0x0992};
    // One machine takes the program's namespace from the environment, the other the option's.
    CMachineProcess own({"--name", name, "--serial", ownEnd.serial});
    CMachineProcess other({"--name", name, "--namespace", WideToUtf8(otherNamespace), "--serial", otherEnd.serial});
    ASSERT_TRUE(own.IsReady());
    ASSERT_TRUE(other.IsReady());
    EXPECT_EQ(JsonText(own.Events("ready").front(), "namespace"), WideToUtf8(TestSimulatorNamespace()));
    EXPECT_EQ(JsonText(other.Events("ready").front(), "namespace"), WideToUtf8(otherNamespace));
    EXPECT_EQ(OpenSharedMemory(SimulatorMemoryName(L"", deviceName)), kNoSharedMemory)
        << "nothing under the plain name";

    // As the installer makes it, from the environment.
    CUSBSimulatorChannel ownChannel;
    CUSBSimulatorChannel otherChannel(otherNamespace);
    const SharedMemoryHandle ownMapping = ownChannel.Attach(deviceName, 0);
    const SharedMemoryHandle otherMapping = otherChannel.Attach(deviceName, 0);
    ASSERT_NE(ownMapping, kNoSharedMemory);
    ASSERT_NE(otherMapping, kNoSharedMemory);

    int ownRounds = 0;
    int otherRounds = 0;
    std::thread otherThread([&] { otherRounds = Exchange(otherChannel, otherEnd); });
    ownRounds = Exchange(ownChannel, ownEnd);
    otherThread.join();
    ownChannel.Release(ownMapping);
    otherChannel.Release(otherMapping);

    EXPECT_EQ(ownRounds, kRounds);
    EXPECT_EQ(otherRounds, kRounds);
    for (const auto& [machine, end, stranger] :
         {std::tuple{&own, ownEnd, otherEnd}, std::tuple{&other, otherEnd, ownEnd}}) {
        EXPECT_TRUE(machine->WaitForEvents("request", kRounds, 2000));
        EXPECT_EQ(RequestsWithCode(*machine, end.writeCode), kRounds) << end.serial;
        EXPECT_EQ(RequestsWithCode(*machine, stranger.writeCode), 0) << end.serial;
        EXPECT_EQ(machine->Events("device-id").size(), static_cast<std::size_t>(kRounds)) << end.serial;
    }
}

} // namespace
