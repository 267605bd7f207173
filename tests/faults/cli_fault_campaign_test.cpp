// A representative part of the campaign's faults met through the terminal front end, as a user
// runs `trv61kz-install install NAME --yes --json` with --simulator: its machine a queue of a
// private CUPS scheduler served by the simulated machine program. What the user is told comes from
// the program's own report; what the machine wrote from the machine's log.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/exit_code.h"
#include "platform/text.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/output_lines.h"
#include "tests/faults/fault_table.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_log.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/quick_flow_limits.h"

namespace {

constexpr const char* kMachineUri = "usb://KOVALTA/TRV-61KZ?serial=KZ61000001";
const std::vector<std::string> kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};

// One campaign case. The options go to the simulated machine after the common ones, the fault text
// becomes the row's label in the campaign table, and the last three fields are what the run must
// end with. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct SCliFault {
    std::string name;
    std::string fault;
    std::vector<std::string> options;
    const char* outcome;  // the result's outcome key
    const char* failure;  // the result's failure key
    std::size_t imagesWritten;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const SCliFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// The first line with the event wins. Without one the result is an empty string, in which
// NeededImages finds no marker and so lists no images.
std::string LineOf(const std::string& out, const std::string& event)
{
    for (const std::string& line : Lines(out)) {
        if (JsonText(line, "event") == event) {
            return line;
        }
    }
    return {};
}

// The report's message with its line breaks, which JSON carries escaped.
std::wstring MessageOf(const std::string& result)
{
    std::string message = JsonText(result, "message");
    // Each two-character escape shrinks to one line break, so the search can go on one position
    // after it.
    for (std::size_t at = message.find("\\n"); at != std::string::npos; at = message.find("\\n", at + 1)) {
        message.replace(at, 2, "\n");
    }
    return Utf8ToWide(message);
}

// "unit kind version" of every image the machine line says will be installed.
std::vector<std::string> NeededImages(const std::string& machineLine)
{
    std::vector<std::string> needed;
    const std::string marker = "{\"image\":";
    for (std::size_t at = machineLine.find(marker); at != std::string::npos; at = machineLine.find(marker, at + 1)) {
        // Cutting the text at the marker drops the images before this one, but those after it
        // still follow in the string.
        const std::string image = machineLine.substr(at);
        if (JsonText(image, "action") != "install") {
            continue;
        }
        const bool boot = JsonText(image, "image").find("-boot") != std::string::npos;
        // The wording has to match the entries of ImagesWrittenBy exactly, because
        // ReportedButNotWritten compares whole strings. Unit 1 with "-boot" in its image name
        // gives "1 boot program " and then the version.
        needed.push_back(std::to_string(JsonNumber(image, "unit")) + (boot ? " boot program " : " firmware ") +
                         JsonText(image, "installer_version"));
    }
    return needed;
}

// The cases share one scheduler, started once for the suite, while each starts a simulated machine
// of its own.
class CliFaultCampaign : public ::testing::TestWithParam<SCliFault> {
protected:
    static void SetUpTestSuite() { s_pCupsd = std::make_unique<CPrivateCupsd>(); }
    static void TearDownTestSuite() { s_pCupsd.reset(); }

    void TearDown() override
    {
        std::filesystem::remove_all(m_lockDirectory);
        RemoveAccessLockFile(Utf8ToWide(m_name));
    }

    static std::unique_ptr<CPrivateCupsd> s_pCupsd;
    // The process id keeps test programs running side by side apart. Cases within one process get
    // the same name and directory, so each has to clear what the one before left.
    const std::string m_name = "cli-fault-" + std::to_string(getpid());
    const std::filesystem::path m_lockDirectory =
        std::filesystem::temp_directory_path() / ("trv-cli-fault-" + std::to_string(getpid()));
};

std::unique_ptr<CPrivateCupsd> CliFaultCampaign::s_pCupsd;

TEST_P(CliFaultCampaign, UserIsToldWhatTheMachineWrote)
{
    const SCliFault& fault = GetParam();
    ASSERT_TRUE(s_pCupsd->IsRunning());
    // TearDown leaves the queue in the shared scheduler, so the previous case's queue is removed
    // here before the name is used again.
    s_pCupsd->RemoveQueue(m_name);
    ASSERT_TRUE(s_pCupsd->AddQueue(m_name, kMachineUri));
    std::vector<std::string> options = {"--name", m_name};
    options.insert(options.end(), kQuickMachine.begin(), kQuickMachine.end());
    options.insert(options.end(), fault.options.begin(), fault.options.end());
    CMachineProcess machine(options);
    ASSERT_TRUE(machine.IsReady());

    std::filesystem::create_directories(m_lockDirectory);
    SCliSettings settings;
    settings.lockDirectory = m_lockDirectory.string();
    settings.limits = {3000, 300, kQuickFlowLimits};
    const SCliRun run = RunCli(settings, {L"install", Utf8ToWide(m_name), L"--yes", L"--json", L"--simulator"});
    // The machine is stopped before its log is read, so the lists of written and taken images
    // below come from a finished run.
    machine.Stop();

    // The result is taken from the last line of output. The check for no lines matters because
    // back() on an empty vector is undefined.
    const std::string result = Lines(run.out).empty() ? std::string() : Lines(run.out).back();
    const std::vector<std::string> written = ImagesWrittenBy(machine);
    const std::vector<std::string> needed = NeededImages(LineOf(run.out, "machine"));
    const bool toldInstalled = JsonText(result, "outcome") == "installed";
    // The claim counts as all or nothing: an "installed" outcome claims every needed image, any
    // other outcome claims none.
    const SFaultRow row{"USB, terminal", fault.fault, JsonText(result, "outcome"),
                        OneLine(MessageOf(result)), Joined(ImagesTakenBy(machine)),
                        ReportedButNotWritten(needed, toldInstalled ? static_cast<int>(needed.size()) : 0, written)};
    // The row is added before the expectations, so a case that fails them still appears in the
    // table.
    CFaultTable::Campaign().Add(row);

    EXPECT_EQ(row.reportedButNotInstalled, 0) << row.userSaw;
    EXPECT_EQ(JsonText(result, "outcome"), fault.outcome) << run.out << run.err;
    EXPECT_EQ(JsonText(result, "failure"), fault.failure) << result;
    EXPECT_EQ(run.exitCode, toldInstalled ? kExitOk : kExitFailed);
    EXPECT_FALSE(row.userSaw.empty());
    EXPECT_EQ(written.size(), fault.imagesWritten) << Joined(written);
}

// The abort and refuse options count print jobs, not images: a second attempt at image 1 is job 2.
// Hitting job 1 alone therefore still ends with 4 images installed, while hitting jobs 1 and 2
// ends with none. A failed outcome need not mean missing images: ErrorNumbers expects all 4
// written.
const std::vector<SCliFault> kCliFaults = {
    {"NeverBack", "machine never comes back from the first restart", {"--never-return-after", "1"}, "disconnected",
     "none", 0},
    {"ErrorPhaseAtImage2", "error phase 8 at image 2", {"--error-phase", "8", "--error-image", "2"}, "failed",
     "error-phase", 1},
    {"ErrorNumbers", "request 707 answers error numbers 1A2B-0C0D", {"--error-numbers", "1A2B-0C0D"}, "failed",
     "machine-error", 4},
    {"SpoolerAbortsTheFirstImage", "print job of image 1 accepted by the spooler, then aborted", {"--abort-job", "1"},
     "installed", "none", 4},
    {"SpoolerAbortsTheFirstImageTwice", "both print jobs of image 1 accepted by the spooler, then aborted",
     {"--abort-job", "1", "--abort-job", "2"}, "failed", "image-lost", 0},
    {"SpoolerRefusesTheFirstImage", "hand-over of image 1 refused once", {"--refuse-job", "1"}, "installed", "none",
     4},
    {"SpoolerRefusesTheFirstImageTwice", "hand-over of image 1 refused twice", {"--refuse-job", "1", "--refuse-job", "2"},
     "failed", "send-failed", 0},
    {"ImageDamagedOnTheWay", "image 2 arrives with a byte of its body changed", {"--flip-byte", "2"}, "failed",
     "error-phase", 1},
};

INSTANTIATE_TEST_SUITE_P(Terminal, CliFaultCampaign, ::testing::ValuesIn(kCliFaults),
                         [](const auto& info) { return info.param.name; });

} // namespace
