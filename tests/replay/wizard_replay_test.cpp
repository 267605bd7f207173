// A committed trace of a whole install replayed through the wizard, as the program runs it: the
// simulated machine plays the machine's side of the recording while the user clicks through the
// pages, and the wizard's own trace must show the recorded course (no request that changes the
// machine differs from the recording, the same end, the same files handed over). The trace is
// named by TRV_REPLAY_TRACE; CMake adds a case for every committed trace of a whole install.

#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "tests/app/wizard_harness.h"
#include "tests/replay/recorded_trace.h"
#include "tests/replay/trace_replay.h"
#include "trace/trace_log.h"

namespace {

std::filesystem::path TraceToReplay()
{
    const char* trace = std::getenv("TRV_REPLAY_TRACE");
    return trace != nullptr ? trace : "";
}

} // namespace

class WizardReplayTest : public QObject {
    Q_OBJECT

private slots:
    void wholeInstallTakesTheRecordedCourse()
    {
        CTraceReplay replay(TraceToReplay(), std::string());
        CWizardHarness h;
        QVERIFY(!replay.Recording().IsEmpty());
        QVERIFY(h.IsReady());
        QVERIFY(replay.StartMachine(WideToUtf8(h.DeviceName())));
        std::string error;
        QVERIFY2(StartTraceFile(replay.OwnTracePath().wstring(), error), error.c_str());

        h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QVERIFY(h.GoToPage(kPageEnd));
            QVERIFY(h.WaitFor([&] { return !CRecordedTrace(replay.OwnTracePath()).Outcome().empty(); },
                              2 * kStepLimit));
            QVERIFY(h.Click(kStringButtonFinish));
        });
        StopTraceFile();
        replay.Machine().Stop();
        const CRecordedTrace replayed(replay.OwnTracePath());

        QCOMPARE(replay.Divergences(), std::vector<std::string>{});
        QCOMPARE(replayed.Outcome(), replay.Recording().Outcome());
        QCOMPARE(replayed.HandOvers(), replay.Recording().HandOvers());
    }
};

QTEST_MAIN(WizardReplayTest)
#include "wizard_replay_test.moc"
