// The USB port's printer-queue side against a private scheduler: the machines it lists, the files
// it sends as raw jobs, as the backend receives them, and what became of the last job.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/file.h"
#include "tests/support/private_cupsd.h"
#include "transport/usb_remote_control_port.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Copies names through GetListedDevice for indices 0 to count - 1. A null from it would be
// undefined behaviour in the wstring constructor, so count must come from the latest listing; -1,
// a failed listing, gives an empty vector.
std::vector<std::wstring> ListedDevices(const CUSBRemoteControlPort& port, int count)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i) {
        names.emplace_back(port.GetListedDevice(i));
    }
    return names;
}

// The scheduler is declared before the port, so it is built first and destroyed last: the port
// object never outlives the scheduler object it asks.
class UsbPortCupsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cupsd.IsRunning()); }

    CPrivateCupsd cupsd;
    CUSBRemoteControlPort port;
};

// ---- ListDevices ----

struct SListingCase {
    const char* what;
    const wchar_t* driverName;
    std::vector<std::wstring> listed;
};

void PrintTo(const SListingCase& listing, std::ostream* out)
{
    *out << listing.what;
}

class UsbPortListingTest : public UsbPortCupsTest, public ::testing::WithParamInterface<SListingCase> {
protected:
    void SetUp() override
    {
        UsbPortCupsTest::SetUp();
        // Added out of order: the scheduler keeps its queues by name, ignoring case.
        ASSERT_TRUE(cupsd.AddQueue("TRV-B", "usb://KOVALTA/TRV-61KZ?serial=B2"));
        // In plain byte order the capital T (0x54) comes before the small t (0x74), and this queue
        // would follow all the TRV ones. The expected lists have it ahead of TRV-B, which holds
        // only if case is ignored.
        ASSERT_TRUE(cupsd.AddQueue("trv-a", "usb://KOVALTA/TRV-61KZ?serial=A1"));
        ASSERT_TRUE(cupsd.AddQueue("TRV-B-Copy", "usb://KOVALTA/TRV-61KZ?serial=B2"));
        // Queues added without a third argument get AddQueue's default make-and-model, which the
        // MachineDriver row needs to match KOVALTA TRV-61KZ. This one is stored in lower case, so
        // the queue's side of the comparison must ignore case too.
        ASSERT_TRUE(cupsd.AddQueue("TRV-Lower", "usb://KOVALTA/TRV-61KZ?serial=L3", "kovalta trv-61kz"));
        // Has the same default make-and-model as the TRV USB queues, so only the scheme of its URI
        // can keep it out of the lists.
        ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://127.0.0.1:9100"));
        ASSERT_TRUE(cupsd.AddQueue("Label", "usb://OTHER/Label", "OTHER Label Printer"));
        ASSERT_TRUE(cupsd.AddQueue("Bare", "usb://OTHER/Bare", ""));
    }
};

TEST_P(UsbPortListingTest, ListsTheUsbQueuesOfTheDriverInTheSchedulersOrder)
{
    // False lists the matching queues without opening their machines. With true, a queue stays
    // only if its machine opens, and here no machine is behind the URIs.
    const int count = port.ListDevices(GetParam().driverName, false);

    ASSERT_EQ(count, static_cast<int>(GetParam().listed.size()));
    EXPECT_THAT(ListedDevices(port, count), ElementsAreArray(GetParam().listed));
    // One step outside either end gives null instead of a name. For the rows that list nothing
    // count is 0, so index 0 is already outside.
    EXPECT_EQ(port.GetListedDevice(-1), nullptr);
    EXPECT_EQ(port.GetListedDevice(count), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    DriverNames, UsbPortListingTest,
    ::testing::Values(
        // Both copies of one machine, and the driver name in any case; never the network queue.
        SListingCase{"MachineDriver", L"KOVALTA TRV-61KZ", {L"trv-a", L"TRV-B", L"TRV-B-Copy", L"TRV-Lower"}},
        SListingCase{"MachineDriverInLowerCase", L"kovalta trv-61kz", {L"trv-a", L"TRV-B", L"TRV-B-Copy", L"TRV-Lower"}},
        SListingCase{"OtherDriver", L"OTHER Label Printer", {L"Label"}},
        // Every USB queue, with a make-and-model or without.
        SListingCase{"AnyDriver", nullptr, {L"Bare", L"Label", L"trv-a", L"TRV-B", L"TRV-B-Copy", L"TRV-Lower"}},
        // A queue without a make-and-model matches no name, not even an empty one.
        SListingCase{"EmptyDriverName", L"", {}},
        SListingCase{"PartOfTheDriverName", L"KOVALTA TRV-61K", {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(UsbPortCupsTest, SchedulerWithoutQueuesListsNothing)
{
    EXPECT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", false), 0);
    EXPECT_EQ(port.GetListedDevice(0), nullptr);
}

TEST_F(UsbPortCupsTest, SchedulerThatCannotBeAskedFailsTheListingAndEmptiesTheLastOne)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    ASSERT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", false), 1);
    // Nobody listens there: the directory holds no socket.
    UseCupsServer((cupsd.GetDirectory() / "nobody.sock").string());

    EXPECT_EQ(port.ListDevices(L"KOVALTA TRV-61KZ", false), -1);
    EXPECT_EQ(port.GetListedDevice(0), nullptr);
}

// ---- SendFile ----

// Bytes of every value in no repeating order, so that a piece sent twice, dropped or out of order
// shows.
std::string VariedBytes(std::size_t size)
{
    // The fixed seed repeats the bytes on each run, so a failure can be reproduced. A simple count
    // from 0 to 255 would not do: 32768 is 128 x 256, so all whole pieces would be equal and two
    // swapped ones would go unnoticed.
    std::mt19937 generator(61);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& value : bytes) {
        value = static_cast<char>(byte(generator));
    }
    return bytes;
}

struct SDocumentCase {
    const char* what;
    const wchar_t* documentName;
    std::string jobName;
};

void PrintTo(const SDocumentCase& document, std::ostream* out)
{
    *out << document.what;
}

class UsbPortSendFileTest : public UsbPortCupsTest, public ::testing::WithParamInterface<SDocumentCase> {
};

TEST_P(UsbPortSendFileTest, SendsTheWholeFileAsOneRawJob)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    port.SetDeviceName(L"TRV");
    // Three whole pieces of 32768 bytes and a part of one.
    const std::string image = VariedBytes(100000);
    CMemFile source;
    ASSERT_TRUE(source.Write(image.data(), image.size()));
    // Writing left the position at the end, and SendFile reads from the current position. Without
    // the rewind it would find no data, create no job and still return true.
    source.SeekToBegin();

    ASSERT_TRUE(port.SendFile(source, GetParam().documentName));
    // SendFile can return true while the job is still waiting, and the backend receives it later.
    // The records below are complete only when the scheduler is idle.
    ASSERT_TRUE(cupsd.WaitUntilIdle());

    const std::vector<SDeliveredJob> delivered = cupsd.GetDeliveredJobs();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].printer, "TRV");
    EXPECT_EQ(delivered[0].title, GetParam().jobName);
    EXPECT_TRUE(delivered[0].data == image) << "delivered " << delivered[0].data.size() << " bytes";
    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, GetParam().jobName);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(
    DocumentNames, UsbPortSendFileTest,
    ::testing::Values(SDocumentCase{"Named", L"TRV-61KZ Firmware Installer", "TRV-61KZ Firmware Installer"},
                      SDocumentCase{"Unnamed", nullptr, "RemoteController"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(UsbPortCupsTest, SendFileFromADiskFileSendsItFromItsCurrentPosition)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    port.SetDeviceName(L"TRV");
    const std::string image = VariedBytes(40000);
    const std::filesystem::path path = cupsd.GetDirectory() / "image.kfw";
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before CDiskFile opens it.
        std::ofstream(path, std::ios::binary) << image;
    }
    CDiskFile source;
    ASSERT_TRUE(source.Open(path.wstring()));
    char skipped[10];
    // Moves the position to 10, so 39990 of the 40000 bytes are due, image.substr(10). A SendFile
    // that rewound the source would deliver all 40000.
    ASSERT_EQ(source.Read(skipped, sizeof skipped), 10);

    ASSERT_TRUE(port.SendFile(source, L"Image"));
    ASSERT_TRUE(cupsd.WaitUntilIdle());

    const std::vector<SDeliveredJob> delivered = cupsd.GetDeliveredJobs();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].data == image.substr(10)) << "delivered " << delivered[0].data.size() << " bytes";
}

// CUPS takes no document without data: an empty file is sent as what an empty job gives the
// machine, nothing, and succeeds where the job would have.
TEST_F(UsbPortCupsTest, SendFileOfAnEmptySourceSucceedsAndDeliversNothing)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    port.SetDeviceName(L"TRV");
    CMemFile empty;

    EXPECT_TRUE(port.SendFile(empty, nullptr));

    ASSERT_TRUE(cupsd.WaitUntilIdle());
    EXPECT_THAT(cupsd.GetDeliveredJobs(), IsEmpty());
}

TEST_F(UsbPortCupsTest, SendFileToAQueueThatRefusesJobsFailsAndDeliversNothing)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    // The queue exists but takes no jobs, so the refusal comes when the job is to be created and
    // the scheduler's job list stays empty too. A stopped queue differs: it accepts jobs and holds
    // them.
    ASSERT_TRUE(cupsd.RejectJobs("TRV"));
    port.SetDeviceName(L"TRV");
    CMemFile source;
    ASSERT_TRUE(source.Write("G28", 3));
    source.SeekToBegin();

    EXPECT_FALSE(port.SendFile(source, L"Refused"));

    ASSERT_TRUE(cupsd.WaitUntilIdle());
    EXPECT_THAT(cupsd.GetDeliveredJobs(), IsEmpty());
    EXPECT_THAT(cupsd.GetJobs(), IsEmpty());
}

// ---- The state of the last hand-over ----

class UsbPortSendStateTest : public UsbPortCupsTest {
protected:
    void SetUp() override
    {
        UsbPortCupsTest::SetUp();
        ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
        port.SetDeviceName(L"TRV");
    }

    bool Send(const std::string& bytes)
    {
        CMemFile source;
        source.Write(bytes.data(), bytes.size());
        source.SeekToBegin();
        return port.SendFile(source, L"Image");
    }
};

TEST_F(UsbPortSendStateTest, DeliveredJobReadsDeliveredAndIsNoLongerCancelled)
{
    ASSERT_TRUE(Send(VariedBytes(40000)));
    ASSERT_TRUE(cupsd.WaitUntilIdle());

    EXPECT_EQ(port.GetLastSendState(), SendState::kDelivered);
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kNone);
    EXPECT_FALSE(port.CancelLastSend());
    EXPECT_EQ(port.GetLastSendState(), SendState::kDelivered);
    EXPECT_EQ(cupsd.GetDeliveredJobIds().size(), 1u);
}

TEST_F(UsbPortSendStateTest, JobWaitingInAStoppedQueueIsPendingUntilCancelled)
{
    // A stopped queue keeps the job waiting, so the pending state can be read without racing the
    // backend.
    ASSERT_TRUE(cupsd.StopQueue("TRV"));
    ASSERT_TRUE(Send("G28"));

    EXPECT_EQ(port.GetLastSendState(), SendState::kPending);
    EXPECT_TRUE(port.CancelLastSend());
    EXPECT_EQ(port.GetLastSendState(), SendState::kAborted);
    EXPECT_FALSE(port.CancelLastSend());

    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
    EXPECT_THAT(cupsd.GetDeliveredJobs(), IsEmpty());
}

// The job asked after is the one the last successful SendFile created, if it created one.
TEST_F(UsbPortSendStateTest, StateIsThatOfTheLastSuccessfulSendsJob)
{
    EXPECT_EQ(port.GetLastSendState(), SendState::kUnknown);
    EXPECT_FALSE(port.CancelLastSend());

    ASSERT_TRUE(cupsd.StopQueue("TRV"));
    ASSERT_TRUE(Send("G28"));
    ASSERT_TRUE(cupsd.AddQueue("Refusing", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    ASSERT_TRUE(cupsd.RejectJobs("Refusing"));
    port.SetDeviceName(L"Refusing");
    // A failed send leaves the remembered job alone. The state read next is that of the job in
    // TRV, although the port now names another queue.
    ASSERT_FALSE(Send("G0 X1"));
    EXPECT_EQ(port.GetLastSendState(), SendState::kPending);

    // An empty file is handed over as no job at all.
    port.SetDeviceName(L"TRV");
    ASSERT_TRUE(Send(""));
    EXPECT_EQ(port.GetLastSendState(), SendState::kUnknown);
    // With no job remembered there is nothing to cancel. The first job, still pending in TRV
    // below, shows that the call did not reach for it.
    EXPECT_FALSE(port.CancelLastSend());
    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_PENDING);
}

TEST_F(UsbPortSendStateTest, SchedulerThatCannotBeAskedLeavesTheStateUnknownWithItsCause)
{
    ASSERT_TRUE(cupsd.StopQueue("TRV"));
    ASSERT_TRUE(Send("G28"));
    // Stopped only after the job exists, so the port has a job to ask about and the unknown state
    // comes from the failed question.
    cupsd.Stop();

    EXPECT_EQ(port.GetLastSendState(), SendState::kUnknown);
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kSchedulerStopped);
    EXPECT_FALSE(port.CancelLastSend());
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kSchedulerStopped);
}

} // namespace
