// The controller service against the simulated machine program over the simulated USB port: the
// monitor thread opens the named machine, keeps its status, notices it going and coming back, and
// every entry point fails fast without a machine. Cycles are counted through a clock that holds
// the monitor's 300 ms sleep.

#include "protocol/controller_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/simulation/notice_recorder.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/stepped_clock.h"
#include "updater/firmware_updater.h"

namespace {

using testing::ElementsAre;

constexpr int kStatusRequest = 1;
constexpr int kProbeRequest = 2;
constexpr int kChangerVersionRequest = 258;

class ControllerServiceTest : public ::testing::Test {
protected:
    ~ControllerServiceTest() override
    {
        m_clock.RunFree();
        m_service->DisconnectMachine();
        RemoveAccessLockFile(DeviceName());
    }

    void StartMachine()
    {
        m_machine = std::make_unique<CMachineProcess>(std::vector<std::string>{"--name", m_name});
        ASSERT_TRUE(m_machine->IsReady());
    }
    void Connect()
    {
        ASSERT_TRUE(m_service->UseSimulatedMachine(m_notices.Target()));
        ASSERT_TRUE(m_service->ConnectMachine(DeviceName(), kConnectionTypeUSB));
    }
    // Runs the monitor until it has finished the given number of cycles; it is then held.
    void RunCycles(std::uint64_t cycles)
    {
        ASSERT_TRUE(m_clock.WaitForCycles(1));
        while (m_clock.Cycles() < cycles) {
            ASSERT_TRUE(m_clock.Step());
        }
    }
    std::wstring DeviceName() const { return std::wstring(m_name.begin(), m_name.end()); }
    // The probes the machine has logged once its log holds this many requests of the code. The
    // log comes through a pipe in order, so every probe made before those requests is in it.
    std::size_t ProbesBy(int code, std::size_t count) const
    {
        EXPECT_TRUE(m_machine->WaitForEvents("request", count, 5000, [code](const std::string& line) {
            return JsonNumber(line, "code") == code;
        }));
        std::size_t probes = 0;
        for (const std::string& line : m_machine->Events("request")) {
            probes += JsonNumber(line, "code") == kProbeRequest ? 1 : 0;
        }
        return probes;
    }

    const std::string m_name = "service test " + std::to_string(getpid());
    CSteppedClock m_clock{kMonitorInterval};
    CNoticeRecorder m_notices;
    std::shared_ptr<CControllerService> m_service = CControllerService::Create();
    std::unique_ptr<CMachineProcess> m_machine;
};

// The cycle that opens the port reads the status at once: it is there after one cycle, not two.
TEST_F(ControllerServiceTest, TheStatusAppearsInTheCycleThatOpensThePort)
{
    StartMachine();
    Connect();
    EXPECT_TRUE(m_service->IsMonitorRunning());

    ASSERT_TRUE(m_clock.WaitForCycles(1));
    EXPECT_EQ(ProbesBy(kStatusRequest, 1), 1U) << "the first cycle opens the machine and reads its status";
    EXPECT_EQ(StateMode(m_service->GetMachineStatus().state), kModeNormal);

    ASSERT_TRUE(m_clock.Step());
    std::wstring text;
    ASSERT_TRUE(m_service->GetMachineVersionText(text, 1));
    EXPECT_EQ(text, L"V200 B200");
    EXPECT_EQ(ProbesBy(kChangerVersionRequest, 1), 1U) << "an open port is not opened again";
}

TEST_F(ControllerServiceTest, AnUnpluggedMachineIsNoticedWithinOneCycleAndComesBackByItself)
{
    StartMachine();
    Connect();
    RunCycles(2);
    ASSERT_NE(m_service->GetMachineStatus().state, kNoStatus);

    m_machine->Stop();
    ASSERT_TRUE(m_clock.Step());
    EXPECT_EQ(m_service->GetMachineStatus().state, kNoStatus);
    // The cycle's open found no machine of the name.
    EXPECT_EQ(m_service->GetMachineFailureCause(), FailureCause::kNoDevice);
    std::uint16_t first = 1;
    std::uint16_t second = 1;
    EXPECT_FALSE(m_service->GetMachineError(first, second));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);

    // Every cycle while it is away tries the same name again; the one that finds it reads its status.
    StartMachine();
    ASSERT_TRUE(m_clock.Step());
    EXPECT_EQ(ProbesBy(kStatusRequest, 1), 1U);
    EXPECT_EQ(StateMode(m_service->GetMachineStatus().state), kModeNormal);
    EXPECT_EQ(m_service->GetMachineFailureCause(), FailureCause::kNone);
    EXPECT_TRUE(m_service->GetMachineError(first, second));
}

// Only a stored state word that differs from the one before is announced, with the new word, to
// the status notice target of the moment.
TEST_F(ControllerServiceTest, AChangedStateIsAnnouncedToTheStatusNoticeTarget)
{
    CNoticeRecorder statusNotices;
    m_service->SetStatusNoticeTarget(statusNotices.Target());
    StartMachine();
    Connect();
    RunCycles(3);
    const std::uint32_t normal = m_service->GetMachineStatus().state;
    ASSERT_NE(normal, kNoStatus);
    EXPECT_THAT(statusNotices.UpToNow(1), ElementsAre(kNoticeMachineStatusChanged, kMarkerNotice));

    m_machine->Stop();
    ASSERT_TRUE(m_clock.Step());
    ASSERT_TRUE(m_clock.Step());
    EXPECT_THAT(statusNotices.UpToNow(3), ElementsAre(kNoticeMachineStatusChanged, kMarkerNotice,
                                                     kNoticeMachineStatusChanged, kMarkerNotice));
    EXPECT_THAT(statusNotices.Parameters(), ElementsAre(std::uintptr_t{normal}, std::uintptr_t{0}, std::uintptr_t{kNoStatus}, std::uintptr_t{0}));

    m_service->SetStatusNoticeTarget(0);
    StartMachine();
    ASSERT_TRUE(m_clock.Step());
    ASSERT_NE(m_service->GetMachineStatus().state, kNoStatus);
    EXPECT_THAT(statusNotices.UpToNow(5), ElementsAre(kNoticeMachineStatusChanged, kMarkerNotice,
                                                     kNoticeMachineStatusChanged, kMarkerNotice, kMarkerNotice));
}

TEST_F(ControllerServiceTest, DisconnectClosesThePortAndForgetsTheStatus)
{
    StartMachine();
    Connect();
    RunCycles(2);
    ASSERT_NE(m_service->GetMachineStatus().state, kNoStatus);

    m_clock.RunFree();
    m_service->DisconnectMachine();
    EXPECT_FALSE(m_service->IsMonitorRunning());
    EXPECT_EQ(m_service->GetMachineStatus().state, kNoStatus);
    EXPECT_TRUE(m_machine->WaitForEvents("disconnect", 1, 5000));
    EXPECT_FALSE(m_service->StartImageUpdate(0));
    // Connected once per run as a rule, but nothing stops a new connection.
    EXPECT_TRUE(m_service->ConnectMachine(DeviceName(), kConnectionTypeUSB));
}

TEST_F(ControllerServiceTest, OnlyOneUsbConnectionIsTaken)
{
    EXPECT_FALSE(m_service->ConnectMachine(DeviceName(), kConnectionTypeLAN));
    EXPECT_FALSE(m_service->IsMonitorRunning());
    EXPECT_EQ(m_clock.Cycles(), 0U);

    StartMachine();
    Connect();
    RunCycles(2);
    EXPECT_FALSE(m_service->ConnectMachine(L"another machine", kConnectionTypeUSB));
    EXPECT_FALSE(m_service->UseSimulatedMachine(m_notices.Target()));
    ASSERT_TRUE(m_clock.Step());
    std::wstring text;
    EXPECT_TRUE(m_service->GetMachineVersionText(text, 0)) << "still the first machine";
}

// Without a status no entry point reaches the port: neither before a connection nor while the
// named machine does not answer.
TEST_F(ControllerServiceTest, EveryEntryPointFailsFastWithoutAMachine)
{
    const auto expectNoMachine = [this](const char* when) {
        SCOPED_TRACE(when);
        std::wstring text = L"old";
        EXPECT_FALSE(m_service->GetMachineVersionText(text, 0));
        EXPECT_TRUE(text.empty());
        std::uint16_t first = 7;
        std::uint16_t second = 7;
        EXPECT_FALSE(m_service->GetMachineError(first, second));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
        EXPECT_FALSE(m_service->StartImageUpdate(0));
        CMemFile image;
        ASSERT_TRUE(image.Write("PUF", 3));
        EXPECT_FALSE(m_service->SendFileToMachine(image, L"TRV-61KZ Firmware Installer"));
        EXPECT_FALSE(m_service->ContinueImageUpdate(0));
        EXPECT_EQ(m_service->GetMachineStatus().state, kNoStatus);
    };
    expectNoMachine("not connected");
    Connect();
    RunCycles(3);
    expectNoMachine("connected to a machine that does not answer");
}

// A cycle that does not end within 10000 ms of the disconnect (here: held in its sleep by the
// test clock) is abandoned; the thread ends later by itself, closes the port and lets go of the
// service, which it has kept alive.
TEST_F(ControllerServiceTest, AMonitorThreadThatDoesNotEndInTimeIsAbandonedSafely)
{
    StartMachine();
    Connect();
    RunCycles(2);

    m_service->DisconnectMachine();
    EXPECT_FALSE(m_service->IsMonitorRunning());
    EXPECT_EQ(m_service->GetMachineStatus().state, kNoStatus);
    EXPECT_FALSE(m_service->ConnectMachine(DeviceName(), kConnectionTypeUSB))
        << "the abandoned thread still owns the port";
    EXPECT_TRUE(m_machine->Events("disconnect").empty());

    std::weak_ptr<CControllerService> abandoned = m_service;
    m_service = CControllerService::Create();
    EXPECT_FALSE(abandoned.expired()) << "the thread keeps the service alive";
    m_clock.RunFree();
    EXPECT_TRUE(m_machine->WaitForEvents("disconnect", 1, 5000));
    for (int i = 0; i < 500 && !abandoned.expired(); ++i) {
        SleepUnlessStopped(10);
    }
    EXPECT_TRUE(abandoned.expired()) << "the thread let go of the service when it ended";
}

// A program that ends while its abandoned monitor thread is still held in its sleep ends cleanly:
// nothing the thread holds is destroyed under it. Run in a child process of its own, which starts
// its own machine (the child is the test program run again, so it has a simulator namespace of its
// own).
TEST_F(ControllerServiceTest, AProgramEndsCleanlyWhileItsAbandonedMonitorThreadIsHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartMachine();
            Connect();
            RunCycles(2);
            m_service->DisconnectMachine();
            const bool abandoned = !m_service->IsMonitorRunning() && m_clock.Cycles() == 2;
            m_machine->Stop();
            RemoveAccessLockFile(DeviceName());
            std::exit(abandoned ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
