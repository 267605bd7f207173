// The CUPS queue functions against a private scheduler: what only they show (queue details, the
// lookup by name, a source that fails, a scheduler nobody answers for). The listing and the jobs
// as the USB port uses them are tested in usb_port_cups_test.cpp.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/file.h"
#include "tests/support/private_cupsd.h"
#include "transport/print_queue.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Exercises queue listing, lookup by name and raw job submission against a scheduler private to
// each test. The tests add queues through the fixture's scheduler, call the functions under test,
// then compare their answers with the jobs the scheduler lists or delivered. Failures come from a
// source that stops mid-read, a queue that rejects jobs, a missing queue, and a socket that
// refuses connections. Submissions meant to fail start with a known job id, so that an overwritten
// id shows up.
void PrintTo(const SPrinterQueue& queue, std::ostream* out)
{
    *out << "{" << ::testing::PrintToString(queue.name) << ", " << ::testing::PrintToString(queue.makeAndModel)
         << ", " << queue.deviceUri << "}";
}

namespace {

// Sizes the source that fails late: 2 * 32768 + 100 gives 65636 good bytes.
constexpr int kJobPieceSize = 32768;
// What a failed submission must leave the caller's job id at.
constexpr int kEarlierJobId = 41;

class CupsQueueTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a
    // running scheduler.
    void SetUp() override { ASSERT_TRUE(cupsd.IsRunning()); }

    // GoogleTest builds a new fixture for each test, so the exact queue and job counts below start
    // from nothing.
    CPrivateCupsd cupsd;
};

TEST_F(CupsQueueTest, ListsEveryQueueWithItsDetailsInTheSchedulersOrder)
{
    // The scheduler keeps its queues by name, ignoring case, whatever the order they came in.
    ASSERT_TRUE(cupsd.AddQueue("Zeta", "usb://KOVALTA/TRV-61KZ?serial=Z9"));
    ASSERT_TRUE(cupsd.AddQueue("alpha", "socket://127.0.0.1:9100", "OTHER Label Printer"));
    // An empty make and model must come back as nullopt, not as an empty string.
    ASSERT_TRUE(cupsd.AddQueue("Mid", "usb://OTHER/Bare", ""));
    // The listing must return the URI with its percent escapes intact, while the queue name comes
    // back as decoded wide text.
    ASSERT_TRUE(cupsd.AddQueue("Fräse-フライス", "usb://KOVALTA/TRV-61KZ?serial=%C3%A41"));

    const auto queues = ListPrinterQueues();

    ASSERT_TRUE(queues.has_value());
    EXPECT_THAT(*queues,
                ElementsAre(SPrinterQueue{L"alpha", L"OTHER Label Printer", "socket://127.0.0.1:9100"},
                            SPrinterQueue{L"Fräse-フライス", L"KOVALTA TRV-61KZ", "usb://KOVALTA/TRV-61KZ?serial=%C3%A41"},
                            SPrinterQueue{L"Mid", std::nullopt, "usb://OTHER/Bare"},
                            SPrinterQueue{L"Zeta", L"KOVALTA TRV-61KZ", "usb://KOVALTA/TRV-61KZ?serial=Z9"}));
}

// An empty list means the scheduler answered and has no queues; nullopt is kept for one that
// cannot be asked.
TEST_F(CupsQueueTest, SchedulerWithoutQueuesListsNoneRatherThanFailing)
{
    const auto queues = ListPrinterQueues();

    ASSERT_TRUE(queues.has_value());
    EXPECT_THAT(*queues, IsEmpty());
}

TEST_F(CupsQueueTest, FindsAQueueByItsNameOnly)
{
    ASSERT_TRUE(cupsd.AddQueue("Fräse-フライス", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    ASSERT_TRUE(cupsd.AddQueue("Other", "usb://OTHER/Bare", "OTHER Label Printer"));

    // The extra parentheses keep the preprocessor from splitting the braced initializer at its
    // commas into further macro arguments.
    EXPECT_EQ(FindPrinterQueue(L"Fräse-フライス"),
              (SPrinterQueue{L"Fräse-フライス", L"KOVALTA TRV-61KZ", "usb://KOVALTA/TRV-61KZ?serial=A1"}));
    EXPECT_EQ(FindPrinterQueue(L"Other"), (SPrinterQueue{L"Other", L"OTHER Label Printer", "usb://OTHER/Bare"}));
    // The start of an existing name is not a match.
    EXPECT_EQ(FindPrinterQueue(L"Fräse"), std::nullopt);
    // "Other" exists, so this would find it if the name were treated as a path and its dots
    // resolved.
    EXPECT_EQ(FindPrinterQueue(L"Fräse-フライス/../Other"), std::nullopt);
}

TEST_F(CupsQueueTest, JobNameAndQueueNameTravelAsUtf8)
{
    ASSERT_TRUE(cupsd.AddQueue("Fräse-フライス", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    CMemFile source;
    ASSERT_TRUE(source.Write("G0 X0", 5));
    source.SeekToBegin();

    int jobId = 0;
    ASSERT_TRUE(SubmitRawJob(L"Fräse-フライス", source, L"TRV-61KZ ファームウェア", jobId));
    // Delivery runs after submission, so the delivered jobs are read only once the scheduler is
    // idle.
    ASSERT_TRUE(cupsd.WaitUntilIdle());

    const std::vector<SDeliveredJob> delivered = cupsd.GetDeliveredJobs();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].id, jobId);
    EXPECT_EQ(delivered[0].printer, "Fräse-フライス");
    EXPECT_EQ(delivered[0].title, "TRV-61KZ ファームウェア");
    EXPECT_EQ(delivered[0].data, "G0 X0");
}

// A source that gives goodBytes bytes and then fails to read.
class CFailingSource final : public CFile {
public:
    explicit CFailingSource(std::size_t goodBytes)
        : m_nLeft(goodBytes)
    {
    }

    // With 65636 good bytes and reads of 32768, this returns 32768, 32768, 100 and then -1. The
    // end shows as an error and not as 0, which would look like a normal end of file.
    int Read(void* buffer, int count) override
    {
        if (m_nLeft == 0) {
            return -1;
        }
        // Taking the smaller value keeps the write inside the caller's buffer and the unsigned
        // remainder from wrapping below zero.
        const std::size_t taken = std::min(m_nLeft, static_cast<std::size_t>(count));
        std::memset(buffer, 'x', taken);
        m_nLeft -= taken;
        return static_cast<int>(taken);
    }

    std::wstring GetFilePath() const override { return {}; }

private:
    std::size_t m_nLeft;
};

struct SFailingSourceCase {
    const char* what;
    std::size_t goodBytes;
    // How many jobs the scheduler should list afterwards: 0 if the first read fails, 1 if data had
    // already been read.
    std::size_t jobsBegun;
};

void PrintTo(const SFailingSourceCase& failing, std::ostream* out)
{
    *out << failing.what;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from CupsQueueTest.
class CupsQueueFailingSourceTest : public CupsQueueTest, public ::testing::WithParamInterface<SFailingSourceCase> {
};

TEST_P(CupsQueueFailingSourceTest, FailsTheJobAndDeliversNothing)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    CFailingSource source(GetParam().goodBytes);
    int jobId = kEarlierJobId;

    EXPECT_FALSE(SubmitRawJob(L"TRV", source, L"Broken", jobId));
    EXPECT_EQ(jobId, kEarlierJobId);

    ASSERT_TRUE(cupsd.WaitUntilIdle());
    EXPECT_THAT(cupsd.GetDeliveredJobs(), IsEmpty());
    // A job begun before the source failed is cancelled, not left waiting for the rest.
    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), GetParam().jobsBegun);
    for (const SCupsJob& job : jobs) {
        EXPECT_EQ(job.name, "Broken");
        EXPECT_EQ(job.state, IPP_JSTATE_CANCELED);
    }
}

INSTANTIATE_TEST_SUITE_P(ReadErrors, CupsQueueFailingSourceTest,
                         ::testing::Values(SFailingSourceCase{"AtOnce", 0, 0},
                                           SFailingSourceCase{"AfterTwoPiecesAndABit", 2 * kJobPieceSize + 100, 1}),
                         [](const auto& info) { return std::string(info.param.what); });

// CUPS takes no document without data, so an empty source is a job only in what CUPS would say
// to one.
TEST_F(CupsQueueTest, EmptySourceIsRefusedWhereAJobWouldBe)
{
    ASSERT_TRUE(cupsd.AddQueue("Refusing", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    // The queue exists but takes no jobs, so the empty source must fail here just as it does for
    // the missing queue below.
    ASSERT_TRUE(cupsd.RejectJobs("Refusing"));
    CMemFile empty;
    int jobId = kEarlierJobId;

    EXPECT_FALSE(SubmitRawJob(L"Refusing", empty, L"Empty", jobId));
    EXPECT_FALSE(SubmitRawJob(L"Missing", empty, L"Empty", jobId));
    EXPECT_EQ(jobId, kEarlierJobId);

    EXPECT_THAT(cupsd.GetJobs(), IsEmpty());
}

TEST_F(CupsQueueTest, JobToAMissingQueueFails)
{
    // The source holds data, so the failure can only come from the queue's absence.
    CMemFile source;
    ASSERT_TRUE(source.Write("data", 4));
    source.SeekToBegin();

    int jobId = kEarlierJobId;

    EXPECT_FALSE(SubmitRawJob(L"Missing", source, L"Lost", jobId));
    EXPECT_EQ(jobId, kEarlierJobId);
}

// A socket file left behind by a scheduler that is gone: connecting to it is refused.
class CDeadServer {
public:
    // Binding creates the socket file, and closing without listening leaves it behind with nobody
    // to accept. The process id keeps parallel runs apart.
    CDeadServer()
        : m_path(std::filesystem::temp_directory_path() / ("trv-dead-cupsd-" + std::to_string(getpid()) + ".sock"))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path stays terminated.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // bind fails if the path already exists, so a leftover file goes first.
        std::filesystem::remove(m_path);
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(fd);
    }
    ~CDeadServer() { std::filesystem::remove(m_path); }

    std::string GetPath() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

TEST(CupsQueueDeadServerTest, SchedulerThatCannotBeAskedGivesNoAnswers)
{
    const CDeadServer server;
    // The constructor checks none of its system calls; this confirms that the socket file is
    // really there.
    ASSERT_TRUE(std::filesystem::is_socket(server.GetPath()));
    UseCupsServer(server.GetPath());
    CMemFile source;
    ASSERT_TRUE(source.Write("data", 4));
    source.SeekToBegin();
    CMemFile empty;
    int jobId = kEarlierJobId;

    // nullopt, not an empty list, tells the caller that the scheduler gave no answer.
    EXPECT_EQ(ListPrinterQueues(), std::nullopt);
    EXPECT_EQ(FindPrinterQueue(L"TRV"), std::nullopt);
    EXPECT_FALSE(SubmitRawJob(L"TRV", source, L"Lost", jobId));
    EXPECT_FALSE(SubmitRawJob(L"TRV", empty, L"Lost", jobId));
    EXPECT_EQ(jobId, kEarlierJobId);
}

} // namespace
