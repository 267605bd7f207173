// Faults of a machine on USB, played by the simulated machine program, met by a whole install
// through the install session: the real updater, controller service and monitor thread over the
// simulated USB port. Each case asserts what the user was told and what the machine took, and
// adds its row to the campaign's table.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/outcome_text.h"
#include "tests/faults/fault_table.h"
#include "tests/support/simulated_install.h"
#include "updater/machine_words.h"

namespace {

enum class UserAction {
    kNone,
    kUnplugOnConfirmPage,  // the machine goes away while the user reads the confirm page
    kStartAgain,           // the install does not end: the user ends the installer and starts it again
};

struct SUsbFault {
    std::string name;
    std::string fault;
    std::vector<std::string> options;
    InstallOutcome outcome;
    std::size_t imagesTaken;
    std::size_t imagesWritten;
    UserAction action = UserAction::kNone;
    // A fault at the n-th control transfer lands where the monitor's timing puts it: inside a
    // restart wait the failed transfer does no harm, on a status read outside it the install ends
    // as a lost connection; on a start or continue request, which the machine then never carried
    // out, as a request not taken once the restart wait is over. Such a case accepts any of these
    // outcomes, with images that agree with it (the install is checked by the images reported
    // installed but not written).
    bool timingDecides = false;
    // The start of what the machine's log says of the last image it took, when it refused it.
    std::string refusedImage = {};
};

void PrintTo(const SUsbFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// How long an install that waits for a machine that never moves on is given: 20 s of polls.
constexpr int kPollsBeforeTheUserGivesUp = 66;

// What the user was told, as the terminal front end says it.
std::wstring UserText(const SSessionRun& run)
{
    return run.check.outcome == InstallOutcome::kNeedsInstall ? InstallResultText(run.install) : CheckText(run.check);
}

// Images the user was told are installed that the machine never wrote whole.
int ReportedButNotWritten(const SSessionRun& run, const std::vector<std::string>& written)
{
    std::vector<std::string> needed;
    for (const SImageCheck& image : run.check.images) {
        if (image.action == ImageAction::kInstall) {
            needed.push_back(ImageName(image));
        }
    }
    const int toldInstalled = run.outcome == InstallOutcome::kInstalled ? static_cast<int>(needed.size())
                              : run.outcome == InstallOutcome::kStopped
                                  ? static_cast<int>(needed.size()) - run.install.remainingCount
                                  : 0;
    return ::ReportedButNotWritten(needed, toldInstalled, written);
}

class UsbFaultCampaign : public ::testing::TestWithParam<SUsbFault> {
protected:
    CSimulatedInstall m_install;
};

TEST_P(UsbFaultCampaign, UserIsToldWhatTheMachineTook)
{
    const SUsbFault& fault = GetParam();
    ASSERT_TRUE(m_install.StartMachine(fault.options));
    ConfirmAction onConfirm;
    if (fault.action == UserAction::kUnplugOnConfirmPage) {
        onConfirm = [&] { m_install.Machine().Stop(); };
    }
    SSessionRun run = m_install.Install(nullptr, onConfirm,
                                        fault.action == UserAction::kStartAgain ? kPollsBeforeTheUserGivesUp
                                                                                : kMaxInstallPolls);
    std::string outcome = OutcomeKey(run.outcome);
    if (fault.action == UserAction::kStartAgain) {
        EXPECT_EQ(run.outcome, InstallOutcome::kGaveUp) << "the install waits for the machine";
        EXPECT_EQ(run.install.polls, kPollsBeforeTheUserGivesUp);
        // The new start finds the machine waiting for an image and resumes, without comparing
        // versions: what was to be installed is what the first start found.
        const std::vector<SImageCheck> asked = run.check.images;
        EXPECT_TRUE(m_install.StartInstallerAgain());
        run = m_install.Install();
        run.check.images = asked;
        outcome = std::string("waits with no limit; the user ends the installer and starts it again: ") +
                  OutcomeKey(run.outcome);
    }
    const std::vector<std::string> taken = m_install.ImagesTaken();
    const std::vector<std::string> written = m_install.ImagesWritten();
    const SFaultRow row{"USB", fault.fault, outcome, OneLine(UserText(run)), Joined(taken),
                        ReportedButNotWritten(run, written)};
    CFaultTable::Campaign().Add(row);

    EXPECT_EQ(row.reportedButNotInstalled, 0) << row.userSaw;
    EXPECT_FALSE(row.userSaw.empty());
    if (fault.timingDecides) {
        const bool requestNotTaken =
            run.outcome == InstallOutcome::kFailed && run.install.failure == InstallFailure::kRequestFailed;
        EXPECT_TRUE(run.outcome == InstallOutcome::kInstalled || run.outcome == InstallOutcome::kDisconnected ||
                    requestNotTaken)
            << row.outcome;
        EXPECT_LE(written.size(), taken.size()) << row.imagesTaken;
        EXPECT_LE(taken.size(), fault.imagesTaken) << row.imagesTaken;
        return;
    }
    EXPECT_EQ(run.outcome, fault.outcome) << row.userSaw;
    EXPECT_EQ(taken.size(), fault.imagesTaken) << row.imagesTaken;
    EXPECT_EQ(written.size(), fault.imagesWritten) << Joined(written);
    if (!fault.refusedImage.empty()) {
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back().rfind(fault.refusedImage, 0), 0U) << taken.back();
    }
}

const std::vector<SUsbFault> kMachineFaults = {
    {"ShortRestarts", "restarts of 700 ms, inside the 10000 ms wait", {}, InstallOutcome::kInstalled, 4, 4},
    {"RestartLongerThanTheWait", "first restart 10500 ms, longer than the 10000 ms wait", {"--restart-ms", "10500"},
     InstallOutcome::kDisconnected, 0, 0},
    {"NeverBack", "machine never comes back from the first restart", {"--never-return-after", "1"},
     InstallOutcome::kDisconnected, 0, 0},
    {"NeverBackAfterTheSecondImage", "machine never comes back after the second image",
     {"--never-return-after", "3"}, InstallOutcome::kDisconnected, 2, 2},
    {"BackInPhase1", "comes back from restarts directly in phase 1", {"--return-in-phase1"},
     InstallOutcome::kInstalled, 4, 4},
    {"ErrorNumbers", "request 707 answers error numbers 1A2B-0C0D", {"--error-numbers", "1A2B-0C0D"},
     InstallOutcome::kFailed, 4, 4},
    {"BigEndian", "byte order swapped", {"--big-endian"}, InstallOutcome::kInstalled, 4, 4},
    {"ProgressGoesDown", "progress counts down from 100 to 0", {"--progress-down", "--write-ms", "1200"},
     InstallOutcome::kInstalled, 4, 4},
    {"LateAcknowledgeOfTheFirstTransfer", "setup of control transfer 1 acknowledged after 700 ms (host waits 500)",
     {"--late-ack", "1"}, InstallOutcome::kInstalled, 4, 4},
    {"LateAcknowledgeDuringTheInstall", "setup of control transfer 40 acknowledged after 700 ms",
     {"--late-ack", "40"}, InstallOutcome::kInstalled, 4, 4, UserAction::kNone, true},
    {"DetachInAControlTransfer", "machine unplugged in the data stage of control transfer 40 (back after 700 ms)",
     {"--detach-at-transfer", "40"}, InstallOutcome::kDisconnected, 4, 4, UserAction::kNone, true},
    {"DetachInAnImage", "machine unplugged half-way through writing image 2 (back after 3000 ms)",
     {"--detach-at-image", "2", "--write-ms", "2000", "--restart-ms", "3000"}, InstallOutcome::kDisconnected, 2, 1},
    // The machine checks the bytes it took against the header's length field and the body's CRC-32.
    {"ImageDamagedOnTheWay", "image 2 damaged on the way: one byte of its body inverted", {"--flip-byte", "2"},
     InstallOutcome::kFailed, 2, 1, UserAction::kNone, false, "0 firmware V310 data error: body CRC-32 "},
    {"ImageCutShort", "image 2 cut short on the way: only its first half arrives", {"--cut-image", "2"},
     InstallOutcome::kFailed, 2, 1, UserAction::kNone, false,
     "0 firmware V310 data error: 157134 bytes where the header announces 314269"},
    {"UnpluggedOnTheConfirmPage", "machine unplugged while the user reads the confirm page", {},
     InstallOutcome::kDisconnected, 0, 0, UserAction::kUnplugOnConfirmPage},
    // The image that never arrives is handed over once more when its time is up.
    {"SpoolerAbortsTheFirstImage", "print job of image 1 accepted by the spooler, then aborted", {"--abort-job", "1"},
     InstallOutcome::kInstalled, 4, 4},
    // A lost image handed over once more and lost again: the install ends, the machine waiting.
    {"SpoolerAbortsTheFirstImageTwice", "both print jobs of image 1 accepted by the spooler, then aborted",
     {"--abort-job", "1", "--abort-job", "2"}, InstallOutcome::kFailed, 0, 0},
    // A refused hand-over is tried once more after a pause; a second refusal ends the install.
    {"SpoolerRefusesTheFirstImage", "hand-over of image 1 refused once", {"--refuse-job", "1"},
     InstallOutcome::kInstalled, 4, 4},
    {"SpoolerRefusesTheFirstImageTwice", "hand-over of image 1 refused twice", {"--refuse-job", "1", "--refuse-job", "2"},
     InstallOutcome::kFailed, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Machine, UsbFaultCampaign, ::testing::ValuesIn(kMachineFaults),
                         [](const auto& info) { return info.param.name; });

// Every error phase at every one of the four images: the images before it are written, the one
// it hits is not, nothing after it is sent.
std::vector<SUsbFault> ErrorPhaseFaults()
{
    std::vector<SUsbFault> faults;
    for (unsigned phase = 8; phase <= 15; ++phase) {
        for (unsigned image = 1; image <= 4; ++image) {
            faults.push_back({"Phase" + std::to_string(phase) + "AtImage" + std::to_string(image),
                              "error phase " + std::to_string(phase) + " at image " + std::to_string(image),
                              {"--error-phase", std::to_string(phase), "--error-image", std::to_string(image)},
                              InstallOutcome::kFailed, image, image - 1});
        }
    }
    return faults;
}

INSTANTIATE_TEST_SUITE_P(ErrorPhases, UsbFaultCampaign, ::testing::ValuesIn(ErrorPhaseFaults()),
                         [](const auto& info) { return info.param.name; });

} // namespace
