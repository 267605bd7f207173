// The command protocol, unchanged, over the simulated USB port against the simulated machine
// program running as a separate process: probe, status, texts, identity, error numbers, long
// control transfers, an image update driven request by request, and a machine that falls silent
// or goes away in the middle of an exchange.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "simulation/usb_remote_port_simulator.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/bytes.h"
#include "tests/support/crc32.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/shipped_image.h"
#include "tests/support/test_controller.h"
#include "updater/firmware_image.h"

namespace {

class MachineLinkTest : public ::testing::Test {
protected:
    void Start(std::vector<std::string> options)
    {
        m_name = "link test " + std::to_string(getpid());
        options.insert(options.begin(), {"--name", m_name});
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
        m_port.SetDeviceName(DeviceName());
        ASSERT_TRUE(m_controller.OpenPort());
    }

    ~MachineLinkTest() override { RemoveAccessLockFile(DeviceName()); }

    std::wstring DeviceName() const { return std::wstring(m_name.begin(), m_name.end()); }

    std::string m_name;
    std::unique_ptr<CMachineProcess> m_machine;
    CUSBRemotePortSimulator m_port;
    CTestController m_controller{&m_port};
};

class ByteOrderTest : public MachineLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ByteOrderTest, ProbeStatusTextsAndErrorNumbersReadAlike)
{
    const bool bigEndian = GetParam();
    std::vector<std::string> options = {"--unit1", "V123 B045", "--error-numbers", "1A2B-0C0D"};
    if (bigEndian) {
        options.push_back("--big-endian");
    }
    Start(options);
    EXPECT_EQ(m_controller.IsSwappingBytes(), bigEndian);

    EXPECT_TRUE(AnswersInNormalMode(m_controller, L"V200 B200", L"V123 B045"));

    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_TRUE(m_controller.ReadErrorCode(first, second));
    EXPECT_EQ(first, 0x1A2B);
    EXPECT_EQ(second, 0x0C0D);
}

INSTANTIATE_TEST_SUITE_P(Machines, ByteOrderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST_F(MachineLinkTest, IdentityOnBulkInAndDeviceIdLongerThanOnePacket)
{
    const std::string serial(80, '7');
    Start({"--serial", serial});
    const std::wstring expected = L"MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:" + std::wstring(serial.begin(), serial.end()) + L";";

    std::wstring id;
    ASSERT_TRUE(m_port.ReadDeviceId(id)) << "a reply of more than 100 bytes in 64-byte packets";
    EXPECT_EQ(id, expected);
    ASSERT_TRUE(m_controller.GetDeviceId(id));
    EXPECT_EQ(id, expected);
}

TEST_F(MachineLinkTest, LongControlWriteArrivesWhole)
{
    Start({});
    Bytes payload(5000);
    std::iota(payload.begin(), payload.end(), 0);
    constexpr std::uint16_t kUnknownRequest = 0x0999;
    EXPECT_TRUE(m_port.VendorWrite(kUnknownRequest, payload.data(), 5000));

    const auto isTheWrite = [](const std::string& line) { return JsonNumber(line, "code") == kUnknownRequest; };
    ASSERT_TRUE(m_machine->WaitForEvents("request", 1, 1000, isTheWrite));
    const std::vector<std::string> requests = m_machine->Events("request");
    const auto received = std::find_if(requests.begin(), requests.end(), isTheWrite);
    EXPECT_EQ(JsonText(*received, "bytes"), UpperHex(payload));
    EXPECT_NE(m_controller.ReadStatus().flags & kFlagCommandFailed, 0U) << "an unknown request";
}

// The image update of the main unit's boot program, request by request, as the updater drives it.
// The machine takes the image's bytes, whether the port hands over the file's own path or a
// private copy of a file in memory.
class ImageUpdateTest : public MachineLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImageUpdateTest, TakesTheImageAndComesBackWithTheNewVersion)
{
    const bool fromDisk = GetParam();
    Start(kFastMachineOptions);
    const Bytes image = ShippedImage(kFirmwareImageTable[0].resourceId);
    ASSERT_FALSE(image.empty());
    char path[] = "/tmp/link-test-image-XXXXXX";
    if (fromDisk) {
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
        close(fd);
    }

    EXPECT_TRUE(UpdateOneImage(m_controller, kMainUnitId, [&] {
        if (!fromDisk) {
            CMemFile file;
            return FillMemoryFile(file, image) && m_controller.SendFile(file, nullptr);
        }
        CDiskFile file;
        return file.Open(std::wstring(path, path + std::strlen(path))) && m_controller.SendFile(file, nullptr) &&
               m_machine->WaitForEvents("image", 1, 2000);
    }));
    if (fromDisk) {
        std::remove(path);
    }

    std::wstring text;
    ASSERT_TRUE(m_controller.GetVersionText(kMainUnitId, text));
    EXPECT_EQ(text, L"V200 B300");
    const std::vector<std::string> images = m_machine->Events("image");
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(JsonText(images[0], "source"), "bytes");
    EXPECT_EQ(JsonNumber(images[0], "size"), static_cast<long long>(image.size()));
    EXPECT_EQ(JsonNumber(images[0], "crc32"), ReferenceCrc32(image.data(), image.size()));
    EXPECT_EQ(m_machine->Events("restart").size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Sources, ImageUpdateTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FileOnDisk" : "InMemory"; });

// The machine refuses the first handover, as a spooler that does not take the job: the port's send
// fails and the machine takes nothing; the next handover is taken and written.
TEST_F(MachineLinkTest, ARefusedHandoverFailsTheSendAndTheNextIsTaken)
{
    std::vector<std::string> options = kFastMachineOptions;
    options.insert(options.end(), {"--refuse-job", "1"});
    Start(options);
    const Bytes image = ShippedImage(kFirmwareImageTable[0].resourceId);
    CMemFile file;
    ASSERT_TRUE(FillMemoryFile(file, image));
    EXPECT_TRUE(UpdateOneImage(m_controller, kMainUnitId, [&] {
        EXPECT_FALSE(m_controller.SendFile(file, nullptr));
        EXPECT_TRUE(m_machine->WaitForEvents("job-refused", 1, 1000));
        EXPECT_TRUE(m_machine->Events("image").empty());
        EXPECT_EQ(StatePhase(m_controller.ReadStatus().state), kPhaseReady) << "still waiting";
        file.SeekToBegin();
        return m_controller.SendFile(file, nullptr);
    }));
    const std::vector<std::string> images = m_machine->Events("image");
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(JsonText(images[0], "outcome"), "writing");
}

TEST_F(MachineLinkTest, SilentMachineFailsTheReadWithinTheAcknowledgeLimit)
{
    Start({"--late-ack", "2", "--late-ack-ms", "700"});
    EXPECT_EQ(m_controller.ReadStatus().state, kNoStatus);
    // An acknowledge carries no transfer number: only once the late one has come and gone can the
    // next transfer be told apart from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_NE(m_controller.ReadStatus().state, kNoStatus) << "the next transfer starts afresh";
}

TEST_F(MachineLinkTest, MachineGoingAwayMidTransferFailsItAndLaterExchanges)
{
    Start({"--detach-at-transfer", "2", "--restart-ms", "60000"});
    EXPECT_EQ(m_controller.ReadStatus().state, kNoStatus);
    EXPECT_EQ(m_controller.ReadStatus().state, kNoStatus);
    EXPECT_FALSE(m_port.IsConnected());
    EXPECT_FALSE(m_port.Open());
}

TEST_F(MachineLinkTest, ReopenSignalsDisconnectToTheMachine)
{
    Start({});
    ASSERT_TRUE(m_port.Open());
    EXPECT_TRUE(m_machine->WaitForEvents("disconnect", 1, 1000));
    EXPECT_NE(m_controller.ReadStatus().state, kNoStatus);
}

TEST_F(MachineLinkTest, StopsCleanlyAndRemovesItsBlock)
{
    Start({});
    EXPECT_EQ(m_machine->Stop(), 0);
    EXPECT_FALSE(m_port.Open());
}

} // namespace
