// What the terminal front end writes: the progress line, JSON lines for scripts, and the text for
// people with its bar drawn in place on a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/text_report.h"
#include "platform/text.h"
#include "tests/cli/output_lines.h"
#include "tests/support/locale_variables.h"
#include "tests/support/thread_locale.h"
#include "trace/json_object.h"

namespace {

// Feeds made-up progress, machine checks and results to the two reports, CJsonReport and
// CTextReport, and compares what they write with exact text. The helpers below build the input:
// UpdateMode packs a machine state, Installing wraps it in a progress record, and Image names the
// firmware shown beside it. FormatProgressLine and CJsonObject are tested on their own first, and
// the text report's test then takes its progress lines from FormatProgressLine, so that it checks
// just the redrawing and the line breaks. The reports remember what they wrote last, so the order
// of the calls in a test is part of what it checks.
constexpr std::uint32_t kNoState = 0xFFFFFFFF;

constexpr std::uint32_t UpdateMode(std::uint32_t phase, std::uint32_t unit = 0, std::uint32_t progress = 0)
{
    // The top bit marks update mode; below it come the phase from bit 24, the progress from bit 16
    // and the unit from bit 8. UpdateMode(2, 0, 40) gives 0x82280000. A phase above 15 would run
    // into the mode bits.
    return 0x80000000u | phase << 24 | progress << 16 | unit << 8;
}

// The flag isMain tells firmware from boot program, not the main unit from the changer: unit 0
// with false is shown as the main unit's boot program. Fields not set here keep their defaults.
FirmwareImage Image(int unitId, bool isMain, const wchar_t* version)
{
    FirmwareImage image;
    image.unitId = unitId;
    image.isMain = isMain;
    image.version = version;
    return image;
}

SInstallProgress Installing(int step, int count, int row, std::uint32_t state)
{
    // The last argument is the stop request, which the JSON output reports as stop_requested. A
    // count of 0 stands for a count not known yet, and a row of -1 for no image.
    return MakeProgress(InstallStage::kInstalling, InstallStep::kWrite, state, step, count, row, false);
}

// English texts, written as UTF-8.
class ReportTest : public CLocaleVariablesTest {
protected:
    void SetUp() override
    {
        CLocaleVariablesTest::SetUp();
        SetLocaleVariables(nullptr, nullptr, "C.UTF-8");
    }

    CThreadLocale m_utf8{"C.UTF-8"};
    const FirmwareImage m_mainFirmware = Image(0, true, L"V310");
};

TEST_F(ReportTest, ProgressLineShowsStepImageBarPercentAndPhase)
{
    // The expected bars below are typed out for a width of 30, so a change of kProgressBarWidth
    // means new texts for them.
    const std::wstring empty(kProgressBarWidth, L'-');
    const std::wstring full(kProgressBarWidth, L'#');
    // The filled part is the percentage of 30 cells: 40 gives 12, 30 gives 9, and 7 gives 2.1,
    // drawn as 2. The state 0x00FF0000 has a progress of 255 but no mode bit, so it shows 0 %.
    const struct {
        SInstallProgress progress;
        bool withImage;
        const std::wstring expected;
    } cases[] = {
        {Installing(2, 4, 1, UpdateMode(2, 0, 40)), true,
         L"2/4  Firmware of the main unit V310  [############------------------]  40%  Writing"},
        {Installing(1, 4, 0, UpdateMode(1)), true,
         L"1/4  Firmware of the main unit V310  [" + empty + L"]   0%  Waiting for the image"},
        // More than 100 from the machine fills the bar and no more.
        {Installing(1, 1, 0, UpdateMode(6, 0, 0xFF)), true,
         L"1/1  Firmware of the main unit V310  [" + full + L"] 100%  Written"},
        // A resumed update's count is not known yet; nor, away in a restart, is the image.
        {Installing(1, 0, -1, kNoState), false, L"-  [" + empty + L"]   0%  Restarting"},
        // The progress field means nothing outside update mode.
        {Installing(1, 2, 0, 0x00FF0000), false, L"1/2  [" + empty + L"]   0%  Normal operation"},
        {Installing(3, 4, 2, UpdateMode(0, 1, 7)), false, L"3/4  [##" + std::wstring(kProgressBarWidth - 2, L'-') + L"]   7%  Preparing"},
        {Installing(2, 4, 1, UpdateMode(9, 0, 30)), false, L"2/4  [#########---------------------]  30%  Error"},
    };
    for (const auto& c : cases) {
        // A null image leaves out the image's name and version together with the blanks that set
        // them off.
        EXPECT_EQ(FormatProgressLine(c.progress, c.withImage ? &m_mainFirmware : nullptr), c.expected);
    }
}

TEST_F(ReportTest, JsonObjectsEscapeTheirTextsAndNest)
{
    CJsonObject object;
    object.AddText("text", L"a\"b\\c\nd\t\u0001\u65E5")
        .AddText("key", "plain")
        .AddNumber("n", -5)
        .AddBool("b", true)
        .AddNull("z")
        .AddNumbers("a", {1, 2})
        .AddObjects("o", {CJsonObject().AddNumber("x", 1), CJsonObject()});
    EXPECT_EQ(object.Text(), "{\"text\":\"a\\\"b\\\\c\\nd\\t\\u0001\xE6\x97\xA5\",\"key\":\"plain\",\"n\":-5,"
                             "\"b\":true,\"z\":null,\"a\":[1,2],\"o\":[{\"x\":1},{}]}");
    EXPECT_EQ(CJsonObject().AddNumbers("a", {}).Text(), "{\"a\":[]}");
}

TEST_F(ReportTest, JsonReportWritesEachEventOnALineAndProgressOnlyWhenItChanged)
{
    std::ostringstream out;
    CJsonReport report(out);
    SMachineCheck check;
    check.outcome = InstallOutcome::kNeedsInstall;
    check.currentVersion = L"V200";
    check.installCount = 1;
    // The installer's version comes before the machine's in this record. B300 against B400
    // therefore means that the machine holds the newer one, which matches kKeepNewer.
    check.images = {{1, false, L"B300", L"B400", ImageAction::kKeepNewer},
                    {0, true, L"V310", L"V200", ImageAction::kInstall}};
    report.Machine({L"TRV \"61\"", L"USB", check, false});
    report.Progress(Installing(1, 1, 1, UpdateMode(2, 0, 40)), &m_mainFirmware);
    // Nothing has changed since the call before, so the expected output has one line for the two
    // calls.
    report.Progress(Installing(1, 1, 1, UpdateMode(2, 0, 40)), &m_mainFirmware);
    // With kNoState the phase is null and its name is \"restarting\". Without an image the
    // \"unit\" and \"version\" keys are left out, not written as null.
    report.Progress(MakeProgress(InstallStage::kFinishing, InstallStep::kFinish, kNoState, 1, 1, -1, true), nullptr);
    report.Notice("stopping", L"Stop.");
    SInstallResult install;
    install.outcome = InstallOutcome::kFailed;
    install.failure = InstallFailure::kErrorPhase;
    install.errorText = L"DATA ERROR";
    // The JSON output writes these numbers in decimal: 0x12 and 0x34 become 18 and 52.
    install.errorNumbers[0] = 0x12;
    install.errorNumbers[1] = 0x34;
    install.currentVersion = L"V300";
    install.remainingCount = 1;
    // The pointer to the install adds the failure, the current version, the remaining count and
    // the error details to the line. The two results after this one pass none and lack those keys.
    report.Result({"install", "failed", 1, L"Failed.", &install});
    // A command line that was not understood has no command to name, so the null pointer becomes a
    // JSON null.
    report.Result({nullptr, "usage", 2, L"Wrong."});
    report.Result({"list", "no-queue", 4, L"No scheduler.", nullptr, FailureCause::kSchedulerStopped});

    // Comparing the whole list also fixes the number of lines, so an event written twice would
    // show.
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{
                  R"({"event":"machine","queue":"TRV \"61\"","connection":"USB","outcome":"install-needed",)"
                  R"("cause":"none","current_version":"V200","install_count":1,"images":[)"
                  R"({"image":"changer-boot","unit":1,"machine_version":"B400","installer_version":"B300",)"
                  R"("action":"keep-newer"},)"
                  R"({"image":"main-firmware","unit":0,"machine_version":"V200","installer_version":"V310",)"
                  R"("action":"install"}]})",
                  R"({"event":"progress","stage":"installing","step":1,"count":1,"image":"main-firmware","unit":0,)"
                  R"("version":"V310","phase":2,"phase_name":"writing","progress":40,"stop_requested":false})",
                  R"({"event":"progress","stage":"finishing","step":1,"count":1,"image":null,"phase":null,)"
                  R"("phase_name":"restarting","progress":0,"stop_requested":true})",
                  R"({"event":"notice","notice":"stopping","message":"Stop."})",
                  R"({"event":"result","command":"install","outcome":"failed","cause":"none","exit_code":1,)"
                  R"("message":"Failed.","failure":"error-phase","current_version":"V300","remaining":1,)"
                  R"("error_text":"DATA ERROR",)"
                  R"("error_numbers":[18,52]})",
                  R"({"event":"result","command":null,"outcome":"usage","cause":"none","exit_code":2,)"
                  R"("message":"Wrong."})",
                  R"({"event":"result","command":"list","outcome":"no-queue","cause":"scheduler-stopped",)"
                  R"("exit_code":4,"message":"No scheduler."})",
              }));
}

// A bar per image: on a terminal drawn again in place and ended before anything else is written;
// elsewhere a line for each change.
TEST_F(ReportTest, TextReportDrawsABarPerImage)
{
    const SInstallProgress first = Installing(1, 2, 0, UpdateMode(2, 0, 10));
    const SInstallProgress further = Installing(1, 2, 0, UpdateMode(2, 0, 60));
    const SInstallProgress second = Installing(2, 2, 1, UpdateMode(1, 0, 0));
    // The expected lines come from the formatter itself, whose exact text
    // ProgressLineShowsStepImageBarPercentAndPhase checks.
    const std::string line1 = WideToUtf8(FormatProgressLine(first, &m_mainFirmware));
    const std::string line2 = WideToUtf8(FormatProgressLine(further, &m_mainFirmware));
    const std::string line3 = WideToUtf8(FormatProgressLine(second, &m_mainFirmware));
    // A carriage return goes back to the first column and the escape sequence clears to the end of
    // the line, so a shorter line leaves no rest of a longer one.
    const std::string redraw = "\r\x1b[K";
    // On a terminal a line break is written only when the bar has to end: before the notice,
    // before the second image's bar and before the version check. Elsewhere each line is ended at
    // once.
    const struct {
        bool interactive;
        std::string expected;
    } cases[] = {
        {true, redraw + line1 + redraw + line2 + "\nStop.\n" + redraw + line2 + "\n" + redraw + line3 +
                   "\nChecking the version ...\nAll done.\n"},
        {false, line1 + "\n" + line2 + "\nStop.\n" + line2 + "\n" + line3 + "\nChecking the version ...\nAll done.\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        CTextReport report(out, err, c.interactive);
        report.Progress(first, &m_mainFirmware);
        // Repeats the call before it; neither form writes anything for it.
        report.Progress(first, &m_mainFirmware);
        report.Progress(further, &m_mainFirmware);
        report.Notice("stopping", L"Stop.");
        // The same progress as before the notice, yet it is written again, because the notice
        // ended the bar and the user would otherwise be left without one.
        report.Progress(further, &m_mainFirmware);
        report.Progress(second, &m_mainFirmware);
        report.Progress(MakeProgress(InstallStage::kFinishing, InstallStep::kFinish, kNoState, 2, 2, -1, false), nullptr);
        // The state differs from the call before, but the stage is the same, so the line about
        // checking the version appears once.
        report.Progress(MakeProgress(InstallStage::kFinishing, InstallStep::kFinish, 0, 2, 2, -1, false), nullptr);
        report.Result({"install", "installed", 0, L"All done."});
        EXPECT_EQ(out.str(), c.expected) << (c.interactive ? "on a terminal" : "elsewhere");
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(ReportTest, TextReportShowsTheMachineAndPutsFailuresOnTheErrorOutput)
{
    std::ostringstream out;
    std::ostringstream err;
    CTextReport report(out, err, false);
    SMachineCheck check;
    check.outcome = InstallOutcome::kNoMachine;
    // A machine that does not answer gets the advice in place of a list of images.
    report.Machine({L"Shop", L"USB", check, true});
    check.outcome = InstallOutcome::kUpToDate;
    check.images = {{0, false, L"B300", L"B400", ImageAction::kKeepNewer},
                    {0, true, L"V310", L"", ImageAction::kUnknown}};
    report.Machine({L"TRV-61KZ", L"USB", check, false});
    // An exit code other than 0 does not by itself mean the error output: the up-to-date result
    // has code 3 and goes to the standard output, while the missing machine below, with code 4,
    // goes to the error output.
    report.Result({"check", "up-to-date", 3, L"Up to date."});
    // An empty message writes nothing at all, not even a blank line.
    report.Result({"list", "listed", 0, L""});
    report.Result({"check", "no-machine", 4, L"No answer."});
    EXPECT_EQ(out.str(), "Shop (USB)\n"
                         "  The machine does not answer.\n"
                         "\n"
                         "  Turn on the power for the machine, connect it with the USB cable and try again.\n"
                         "TRV-61KZ (USB)\n"
                         "  Boot program of the main unit: machine B400, installer B300, newer in the machine, "
                         "left as it is\n"
                         "  Firmware of the main unit: machine ----, installer V310, cannot be read\n"
                         "Up to date.\n");
    EXPECT_EQ(err.str(), "No answer.\n");
}

} // namespace
