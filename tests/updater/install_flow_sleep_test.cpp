// The computer is kept from sleeping while an install runs, and let go at its end whatever the end:
// the install flow against the scripted controller service, with a mock logind on a bus of the
// test's own standing in for the system bus.
#include "updater/install_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/support/fake_clock.h"
#include "tests/support/private_system_bus.h"
#include "tests/updater/updater_fixture.h"

namespace {

const SLogindInhibitor kInstallerInhibitor = {"sleep", "TRV-61KZ Firmware Installer",
                                              "Installing firmware into the machine", "block"};
// logind sees a lock go when the last copy of its descriptor is closed; the mock notices that in
// its own main loop.
constexpr std::uint32_t kReleaseTimeout = 10000;

struct SEndCase {
    const char* name;
    std::function<void(CScriptedService&, CInstallFlow&)> end;
    InstallOutcome outcome;
};

void PrintTo(const SEndCase& end, std::ostream* out)
{
    *out << end.name;
}

class FlowSleepTest : public CSystemBusTest, public testing::WithParamInterface<SEndCase> {
protected:
    void SetUp() override
    {
        CSystemBusTest::SetUp();
        ASSERT_TRUE(m_bus.IsRunning());
        UseSystemBus(m_bus.GetAddress());
        ASSERT_TRUE(m_bus.StartLogind());
        ASSERT_TRUE(m_updater.LoadImages());
        m_updater.SetCurrentImage(-1);
    }

    CPrivateSystemBus m_bus;
    CFakeClock m_clock;
    CScriptedService m_service;
    CVeskUpdater m_updater{kDeviceName, kConnectionUsb};
};

void PollIn(CScriptedService& service, CInstallFlow& flow, std::uint32_t state)
{
    service.SetState(state);
    flow.Poll();
}

TEST_P(FlowSleepTest, HeldFromTheStartUntilTheInstallEnds)
{
    CInstallFlow flow(m_updater);
    m_service.SetVersionText(kMainUnitId, L"V310 B300");
    m_service.SetVersionText(kChangerUnitId, L"V200 B300");
    PollIn(m_service, flow, kNormalState);
    ASSERT_EQ(flow.Check().outcome, InstallOutcome::kNeedsInstall);
    EXPECT_TRUE(m_bus.ListInhibitors().empty()) << "not while the user decides";

    ASSERT_TRUE(flow.Start());
    EXPECT_EQ(m_bus.ListInhibitors(), std::vector<SLogindInhibitor>{kInstallerInhibitor});
    PollIn(m_service, flow, kNoState);  // the restart into update mode
    PollIn(m_service, flow, UpdateMode(1, 1));
    GetParam().end(m_service, flow);
    ASSERT_TRUE(flow.IsEnded());
    EXPECT_EQ(flow.GetResult().outcome, GetParam().outcome);
    EXPECT_TRUE(m_bus.WaitForInhibitorCount(0, kReleaseTimeout));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FlowSleepTest,
    testing::Values(SEndCase{"Installed",
                             [](CScriptedService& service, CInstallFlow& flow) {
                                 PollIn(service, flow, UpdateMode(6, 1));
                                 flow.Finish();
                                 service.SetVersionText(kChangerUnitId, L"V300 B300");
                                 PollIn(service, flow, kNoState);
                                 PollIn(service, flow, kNormalState);
                             },
                             InstallOutcome::kInstalled},
                    SEndCase{"ErrorPhase",
                             [](CScriptedService& service, CInstallFlow& flow) { PollIn(service, flow, UpdateMode(9, 1)); },
                             InstallOutcome::kFailed},
                    SEndCase{"MachineGone",
                             [](CScriptedService& service, CInstallFlow& flow) { PollIn(service, flow, kNoState); },
                             InstallOutcome::kDisconnected}),
    [](const testing::TestParamInfo<SEndCase>& info) { return std::string(info.param.name); });

// Where no logind answers (no system bus, as on a build server) the install goes on without it.
TEST_F(CSystemBusTest, AnInstallGoesOnWithoutLogind)
{
    UseSystemBus("unix:path=/nonexistent/trv61kz-system-bus");
    CFakeClock clock;
    CScriptedService service;
    CVeskUpdater updater(kDeviceName, kConnectionUsb);
    ASSERT_TRUE(updater.LoadImages());
    updater.SetCurrentImage(-1);
    CInstallFlow flow(updater);
    service.SetVersionText(kMainUnitId, L"V200 B300");
    service.SetVersionText(kChangerUnitId, L"V300 B300");
    PollIn(service, flow, kNormalState);
    ASSERT_EQ(flow.Check().outcome, InstallOutcome::kNeedsInstall);
    service.ClearCalls();
    EXPECT_TRUE(flow.Start());
    EXPECT_EQ(service.Calls(), std::vector<ServiceCall>{StartRequest(0)});
}

} // namespace
