// The simulated USB port over the channel, against a scripted simulator end: what its open, device
// ID, vendor requests, bulk and file transfers put into the block, and what a file handed over
// by path holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/text.h"
#include "simulation/usb_remote_port_simulator.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/bytes.h"
#include "tests/simulation/notice_recorder.h"
#include "tests/simulation/scripted_simulator.h"

namespace {

using ::testing::ElementsAre;

// Joins a port to a scripted simulator of the same device name, which carries the process ID so
// that test programs running together do not share a block. The port is set up but not opened;
// each test does that itself, after any change to the simulator that the open should meet.
class SimulatedPortTest : public ::testing::Test {
protected:
    SimulatedPortTest()
        : m_name(L"simulated port test " + std::to_wstring(getpid()))
        , m_simulator(m_name)
    {
        m_port.SetNotifyWindow(m_notices.Target());
        m_port.SetDeviceName(m_name);
    }
    ~SimulatedPortTest() override { RemoveAccessLockFile(m_name); }

    std::vector<SimulatorStage> StagesOf(SimulatorEvent request) const
    {
        // Keeps the order in which the stages were recorded. The result is a copy, so a caller
        // that takes front() of it must copy the stage, as the tests do, and not bind a reference
        // into the temporary vector.
        std::vector<SimulatorStage> stages;
        for (const SimulatorStage& stage : m_simulator.Stages()) {
            if (stage.request == request) {
                stages.push_back(stage);
            }
        }
        return stages;
    }

    // The device ID reply as a printer sends it: a big-endian length that counts itself, the text.
    static Bytes DeviceIdReply(const std::string& text)
    {
        // For a text of 121 characters the length is 123, sent as 0x00 0x7B; for 300 characters it
        // is 302, sent as 0x01 0x2E.
        const std::size_t length = text.size() + 2;
        Bytes reply(length);
        reply[0] = static_cast<std::uint8_t>(length >> 8);
        reply[1] = static_cast<std::uint8_t>(length & 0xFF);
        std::copy(text.begin(), text.end(), reply.begin() + 2);
        return reply;
    }

    // The order matters: members are destroyed in reverse, so the port goes first, while the
    // simulator's threads still answer and the notice target is still registered.
    std::wstring m_name;
    CNoticeRecorder m_notices;
    CScriptedSimulator m_simulator;
    CUSBRemotePortSimulator m_port;
};

TEST_F(SimulatedPortTest, EveryOpenReattachesWithADisconnectAndTwoNotices)
{
    ASSERT_TRUE(m_port.Open());
    // WaitFor returns everything received so far, so a second notice that had already arrived
    // would fail the match too.
    EXPECT_THAT(m_notices.WaitFor(1), ElementsAre(kNoticeDevNodesChanged));
    // Checked before the second open, because the simulator does not reset the disconnect event
    // between opens.
    EXPECT_FALSE(m_simulator.DisconnectSignalled());

    ASSERT_TRUE(m_port.Open());
    EXPECT_TRUE(m_simulator.DisconnectSignalled());
    // One notice from the first open and two from the second make three.
    EXPECT_THAT(m_notices.WaitFor(3), ElementsAre(kNoticeDevNodesChanged, kNoticeDevNodesChanged,
                                                  kNoticeDevNodesChanged));
}

TEST_F(SimulatedPortTest, OpenFailsWhileTheMachineIsDetached)
{
    m_simulator.SetAttached(false);
    EXPECT_FALSE(m_port.Open());
    EXPECT_EQ(m_port.GetLastFailureCause(), FailureCause::kNoDevice);
    m_simulator.SetAttached(true);
    EXPECT_TRUE(m_port.Open());
    EXPECT_EQ(m_port.GetLastFailureCause(), FailureCause::kNone);
}

TEST_F(SimulatedPortTest, VendorRequestsGoStraightToTheControlPipe)
{
    ASSERT_TRUE(m_port.Open());
    Bytes byte(1);
    // The result is not checked: without a responder no reply is written, and only the setup stage
    // matters here.
    m_port.VendorRead(0x0102, byte.data(), 1);
    const SimulatorStage read = StagesOf(kEventControlRequest).front();
    EXPECT_EQ(read.requestType, 0xC1);
    EXPECT_EQ(read.request8, 1);
    EXPECT_EQ(read.value, 0x0102);
    EXPECT_EQ(read.wLength, 1) << "no shortest read on the simulator";

    Bytes payload(5000);
    std::iota(payload.begin(), payload.end(), 0);
    EXPECT_TRUE(m_port.VendorWrite(0x027F, payload.data(), 5000)) << "no longest write on the simulator";
    const std::vector<SimulatorStage> stages = StagesOf(kEventControlRequest);
    // The search starts behind the first stage, which is the setup of the read above, and so finds
    // the setup of the write.
    const auto write = std::find_if(stages.begin() + 1, stages.end(), [](const SimulatorStage& s) { return s.setupPending; });
    ASSERT_NE(write, stages.end());
    EXPECT_EQ(write->requestType, 0x41);
    // The 5000 bytes of payload follow a header of four bytes, hence 5004.
    EXPECT_EQ(write->wLength, 5004);
    // The stage after the setup carries the first data packet. Its second and third bytes are the
    // code 0x027F, high byte first.
    EXPECT_THAT(Bytes(write[1].data.begin(), write[1].data.begin() + 4), ElementsAre(1, 0x02, 0x7F, 0));
}

TEST_F(SimulatedPortTest, DeviceIdDropsTheLengthPrefix)
{
    ASSERT_TRUE(m_port.Open());
    const std::string id = "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:" + std::string(80, '7') + ";";
    // The text has 121 characters, so the reply is 123 bytes and needs two packets of the 64-byte
    // control pipe. This checks that the port joins packets as well as that it drops the prefix.
    m_simulator.SetResponder(CScriptedSimulator::ControlReadReply(DeviceIdReply(id)));
    std::wstring text;
    ASSERT_TRUE(m_port.ReadDeviceId(text));
    EXPECT_EQ(text, std::wstring(id.begin(), id.end()));
    // The first control stage is the device ID request only as long as Open sends no control
    // request of its own.
    const SimulatorStage request = StagesOf(kEventControlRequest).front();
    EXPECT_EQ(request.requestType, 0xA1);
    EXPECT_EQ(request.request8, 0);
    EXPECT_EQ(request.value, 0);
    EXPECT_EQ(request.wLength, 4092);

    m_simulator.SetResponder(CScriptedSimulator::ControlReadReply(Bytes{0}));
    ASSERT_TRUE(m_port.ReadDeviceId(text));
    EXPECT_EQ(text, L"") << "a reply shorter than its prefix is an empty identifier";
}

TEST_F(SimulatedPortTest, SilentMachineFailsIsConnectedAndTheNextOpenAttachesAgain)
{
    ASSERT_TRUE(m_port.Open());
    // Returning false withholds the acknowledge, so the port's query gets no answer although the
    // block still says attached. That is why the cause differs from the one for a detached
    // machine.
    m_simulator.SetResponder([](const SimulatorStage&, CScriptedSimulator&) { return false; });
    EXPECT_FALSE(m_port.IsConnected());
    EXPECT_EQ(m_port.GetLastFailureCause(), FailureCause::kGone);
    EXPECT_TRUE(m_simulator.DisconnectSignalled()) << "the failed query detaches the channel";

    Bytes status(8);
    EXPECT_EQ(m_port.VendorRead(1, status.data(), 8), -1) << "closed after the failed query";
    m_simulator.SetResponder(nullptr);
    EXPECT_TRUE(m_port.Open());
    // The simulator acknowledges but writes no reply, so the test asks only that the read does not
    // fail, not for a number of bytes.
    EXPECT_GE(m_port.VendorRead(1, status.data(), 8), 0);
}

TEST_F(SimulatedPortTest, BulkWriteWaitsOutTheHoldAndSendsEverything)
{
    ASSERT_TRUE(m_port.Open());
    // More than the bulk-out buffer's capacity of 1024, so the port has to send several pieces and
    // meets the hold between them.
    Bytes payload(2500);
    std::iota(payload.begin(), payload.end(), 0);
    m_simulator.SetResponder([](const SimulatorStage& stage, CScriptedSimulator& simulator) {
        // Hold bulk-out after the first piece, as a machine busy writing would.
        simulator.SetBulkOutHold(stage.request == kEventBulkOutRequest);
        return true;
    });
    std::thread release([&] {
        // Waits until the first piece is recorded. The lock taken by StagesOf is held by the
        // serving thread until its responder has returned, so the hold is in place by the time the
        // stage can be seen here.
        while (StagesOf(kEventBulkOutRequest).empty()) {
            std::this_thread::yield();
        }
        // Gives the port time to run into the hold before it is lifted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The responder goes first: while it is installed, another bulk-out stage would set the
        // hold again after it had been cleared. SetResponder also waits for a call that is still
        // running.
        m_simulator.SetResponder(nullptr);
        m_simulator.SetBulkOutHold(false);
    });
    EXPECT_TRUE(m_port.BulkWrite(payload.data(), 2500));
    release.join();

    Bytes received;
    // Joined in order, the pieces must give the payload exactly, which shows that none was lost,
    // repeated or swapped around the hold.
    for (const SimulatorStage& stage : StagesOf(kEventBulkOutRequest)) {
        received.insert(received.end(), stage.data.begin(), stage.data.end());
    }
    EXPECT_EQ(received, payload);
    EXPECT_TRUE(m_port.BulkWrite(nullptr, 0));
}

TEST_F(SimulatedPortTest, SendFileHandsOverTheFilesPath)
{
    ASSERT_TRUE(m_port.Open());
    char path[] = "/tmp/simulated-port-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file stays empty, since only its path is compared.
    close(fd);
    CDiskFile disk;
    ASSERT_TRUE(disk.Open(std::wstring(path, path + std::strlen(path))));
    EXPECT_TRUE(m_port.SendFile(disk, L"ignored"));
    std::remove(path);

    const std::vector<SimulatorStage> stages = StagesOf(kEventOutputFileRequest);
    ASSERT_EQ(stages.size(), 1U);
    // The stage holds its own copy of the path, so the comparison works although the file is
    // already removed.
    EXPECT_EQ(stages[0].outputFile, std::u16string(path, path + std::strlen(path)));
    // A path handed over is no spooler job.
    EXPECT_EQ(m_port.GetLastSendState(), SendState::kUnknown);
    EXPECT_FALSE(m_port.CancelLastSend());
}

// What the simulator found at the path it was handed, while it answered.
struct SHandedOver {
    std::filesystem::path path;
    Bytes bytes;
    // Permission bits without the file type; zero also stands for a failed stat.
    mode_t fileMode = 0;
    mode_t directoryMode = 0;
};

// A file in memory goes over, from its position on, as a private copy whose path is handed over;
// the copy and its directory are gone once the simulator has answered, and also when it has not.
TEST_F(SimulatedPortTest, AMemoryFileGoesOverAsAPrivateCopyThatIsRemovedAfterTheAnswer)
{
    ASSERT_TRUE(m_port.Open());
    // Shared with the simulator's thread.
    std::mutex handedLock;
    SHandedOver lastHanded;
    std::atomic<bool> acknowledge{true};
    // Runs on the simulator's thread before the acknowledge, while SendFile is still waiting. The
    // copy has to be read and its modes taken here, because it is gone once the send returns.
    m_simulator.SetResponder([&](const SimulatorStage& stage, CScriptedSimulator&) {
        if (stage.request != kEventOutputFileRequest) {
            return true;
        }
        SHandedOver handed{WideToUtf8(Utf16ToWide(stage.outputFile)), {}, 0, 0};
        std::ifstream in(handed.path, std::ios::binary);
        handed.bytes.assign(std::istreambuf_iterator<char>(in), {});
        struct stat info {};
        handed.fileMode = stat(handed.path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
        handed.directoryMode = stat(handed.path.parent_path().c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
        const std::lock_guard<std::mutex> lock(handedLock);
        lastHanded = std::move(handed);
        // The handover is stored before this decision, so the test can look at the copy of a
        // refused send as well.
        return acknowledge.load();
    });
    const auto Handed = [&] {
        const std::lock_guard<std::mutex> lock(handedLock);
        return lastHanded;
    };
    const Bytes image = Pattern(200000);
    CMemFile memory;
    ASSERT_TRUE(memory.Write(image.data(), image.size()));
    memory.SeekToBegin();
    Bytes skipped(10);
    // Moves the position to 10, so the first send should hand over the remaining 199990 bytes.
    ASSERT_EQ(memory.Read(skipped.data(), 10), 10);

    EXPECT_TRUE(m_port.SendFile(memory, nullptr));
    const SHandedOver first = Handed();
    EXPECT_EQ(first.bytes, Bytes(image.begin() + 10, image.end()));
    EXPECT_EQ(first.fileMode, 0600u);
    EXPECT_EQ(first.directoryMode, 0700u);
    // Checking the directory covers the file too, as neither can be left if the directory is gone.
    EXPECT_FALSE(std::filesystem::exists(first.path.parent_path())) << first.path;

    acknowledge = false;
    // Back to the start, so this time the copy must hold the whole image.
    memory.SeekToBegin();
    EXPECT_FALSE(m_port.SendFile(memory, nullptr));
    const SHandedOver second = Handed();
    EXPECT_EQ(second.bytes, image);
    EXPECT_FALSE(std::filesystem::exists(second.path.parent_path())) << second.path;
    EXPECT_NE(StagesOf(kEventOutputFileRequest)[0].outputFile, StagesOf(kEventOutputFileRequest)[1].outputFile)
        << "a directory of its own for each copy";
}

} // namespace
