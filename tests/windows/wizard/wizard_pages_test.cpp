// The wizard's pages on Windows as the user walks them against the simulated machine: their order,
// numbers, texts and buttons through a whole install, the connect page following the machine, the
// confirm page's outcomes, a machine unplugged there, and the cancel question where the pages ask
// it; every static text of every page fits its control.
#include "platform/win32/windows_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/firmware_installer_page.h"
#include "app/framework_types.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "resources/dialog_template.h"
#include "tests/support/machine_log.h"
#include "tests/windows/wizard/wizard_harness.h"
#include "updater/firmware_updater.h"

namespace {

using ::testing::IsEmpty;

std::wstring Installing(const wchar_t* stepCounter)
{
    return TableText(kStringInstalling, stepCounter, L"USB");
}

const char* UserLanguageName()
{
    return GetUserLanguage() == Language::kJapanese ? "Japanese" : "English";
}

// The row, once the buttons the pages posted have taken effect.
void ExpectButtons(CWizardHarness& h, const std::string& englishRow)
{
    const std::wstring row = ButtonsInUserLanguage(englishRow);
    std::wstring seen;
    EXPECT_TRUE(h.WaitForButtons(row, seen)) << "buttons " << WideToUtf8(seen) << ", expected " << WideToUtf8(row);
}

// Every page was measured and no static text of any needed more room than its control has.
void ExpectNoClippedText(const CWizardHarness& h)
{
    EXPECT_EQ(h.MeasuredPages(),
              (std::set<int>{kPageStart, kPagePrepare, kPageConnect, kPageConfirm, kPageInstall, kPageEnd}));
    EXPECT_THAT(h.ClippedTexts(), IsEmpty()) << "in " << UserLanguageName();
}

} // namespace

// A machine with all four images out of date, from the first page to Finish. Runs in both languages.
TEST(WizardPages, WholeInstallWalksTheSixPagesInOrder)
{
    struct SEarlyPage {
        int templateId;
        std::wstring number;
        std::wstring text;
        std::string buttons;
    };
    const SEarlyPage earlyPages[] = {
        {kTemplateStartPage, L"1/6", TableText(kStringStartPage, L"V310", L"TRV-61KZ"), "[Back] Next Cancel"},
        {kTemplatePreparePage, L"2/6", TableText(kStringPowerOnPage), "Back Next Cancel"},
        {kTemplateConnectPage, L"3/6", TableText(kStringConnectPage), "Back Next Cancel"},
        {kTemplateConfirmPage, L"4/6", TableText(kStringConfirmInstall, L"TRV-61KZ", L"V200"), "Back Next Cancel"},
    };
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());
    ASSERT_TRUE(h.StartMachine());

    const int result = h.Run([&] {
        for (int page = kPageStart; page <= kPageConfirm; ++page) {
            ASSERT_TRUE(h.GoToPage(page));
            EXPECT_EQ(h.PageTemplateId(), earlyPages[page].templateId);
            EXPECT_EQ(h.PageNumber(), earlyPages[page].number);
            EXPECT_EQ(h.PageText(), earlyPages[page].text);
            ExpectButtons(h, earlyPages[page].buttons);
        }
        // Back and Next again: the confirm page reads the machine's version once more.
        const int versionReads = h.RequestCount(kRequestVersionText);
        ASSERT_TRUE(h.Click(kStringButtonBack));
        ASSERT_TRUE(h.WaitForPage(kPageConnect));
        ASSERT_TRUE(h.GoToPage(kPageConfirm));
        EXPECT_GT(h.RequestCount(kRequestVersionText), versionReads);

        ASSERT_TRUE(h.GoToPage(kPageInstall));
        EXPECT_EQ(h.PageTemplateId(), int{kTemplateInstallPage});
        EXPECT_EQ(h.PageNumber(), L"5/6");
        EXPECT_EQ(h.PageText(), Installing(L" (1/4) "));
        if (GetUserLanguage() == Language::kEnglish) {
            EXPECT_EQ(h.PageText(), L"Installing the firmware (1/4)  ...\n\nDo not turn off the power or disconnect "
                                    L"the USB cable until the installation is completed.");
        }
        // No way out while the machine takes its images, and no question about it either.
        ExpectButtons(h, "[Back] [Next] [Cancel]");
        h.PressEscape();
        h.PressCloseBox();
        EXPECT_TRUE(h.IsOpen());
        EXPECT_THAT(h.Boxes(), IsEmpty());

        ASSERT_TRUE(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
        ExpectButtons(h, "[Back] Next [Cancel]");
        ASSERT_TRUE(h.GoToPage(kPageEnd));
        EXPECT_EQ(h.PageTemplateId(), int{kTemplateEndPage});
        EXPECT_EQ(h.PageNumber(), L"6/6");
        ASSERT_TRUE(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
        ExpectButtons(h, "[Back] Finish Close");
        ASSERT_TRUE(h.Click(kStringButtonFinish));
    });

    EXPECT_EQ(result, kWizardFinished);
    EXPECT_THAT(h.BoxTexts(), IsEmpty());
    EXPECT_EQ(h.TextsShownOn(kPageInstall),
              (std::vector<std::wstring>{Installing(L" (1/4) "), Installing(L" (2/4) "), Installing(L" (3/4) "),
                                         Installing(L" (4/4) "), TableText(kStringImagesSent)}));
    EXPECT_EQ(h.TextsShownOn(kPageEnd), (std::vector<std::wstring>{TableText(kStringCheckingVersion),
                                                                   TableText(kStringInstallCompleted, L"V310")}));
    EXPECT_EQ(h.ImagesTaken(), (std::vector<std::string>{"0 boot program B300 writing", "0 firmware V310 writing",
                                                         "1 boot program B300 writing", "1 firmware V300 writing"}));
    EXPECT_EQ(h.RequestCount(kRequestStartImageUpdate), 1);
    // The bar starts empty and follows the machine through each image, within its range.
    ASSERT_FALSE(h.ProgressShown().empty());
    EXPECT_EQ(h.ProgressShown().front(), 0);
    EXPECT_THAT(h.ProgressShown(), ::testing::Each(::testing::AllOf(::testing::Ge(0), ::testing::Le(100))));
    EXPECT_THAT(h.ProgressShown(), ::testing::Contains(::testing::Gt(0)));
    EXPECT_EQ(h.IndexMismatches(), 0);
    ExpectNoClippedText(h);
}

// No machine until the user is on the connect page; then it comes and goes.
TEST(WizardPages, ConnectPageFollowsTheMachineWithinOnePoll)
{
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());
    h.AnswerQuestions({kResultYes});

    const int result = h.Run([&] {
        ASSERT_TRUE(h.GoToPage(kPageConnect));
        h.WaitTicks(2);
        EXPECT_EQ(h.ButtonRow(), ButtonsInUserLanguage("Back [Next] Cancel"));
        // No simulated machine of the name: the line under the text says so.
        EXPECT_EQ(h.ControlText(kIdConnectCause), TableText(kStringCauseNoDevice));

        ASSERT_TRUE(h.StartMachine());
        ASSERT_TRUE(h.WaitFor([&] { return h.Updater().GetLastState() != kNoStatus; }));
        // The buttons and the line the poll that first saw the machine set.
        EXPECT_EQ(h.ButtonRow(), ButtonsInUserLanguage("Back Next Cancel"));
        EXPECT_EQ(h.ControlText(kIdConnectCause), L"");

        h.StopMachine();
        ASSERT_TRUE(h.WaitFor([&] { return h.Updater().GetLastState() == kNoStatus; }));
        EXPECT_EQ(h.ButtonRow(), ButtonsInUserLanguage("Back [Next] Cancel"));
        ASSERT_TRUE(h.Click(kStringButtonCancel));
    });

    EXPECT_EQ(result, int{kResultCancel});
    EXPECT_EQ(h.BoxTexts(), std::vector<std::wstring>{TableText(kStringCancelQuestion)});
}

struct SConfirmRow {
    const char* name;
    MachineOptions machine;
    int textId;           // the page's text with the machine's version, when the page offers a way on
    const wchar_t* version;
    const char* buttons;
    int leaveBy;          // the button the user leaves by; 0 when the wizard ends by itself
    std::vector<int> boxes;
    int result;
};

void PrintTo(const SConfirmRow& row, std::ostream* out)
{
    *out << row.name;
}

class ConfirmPage : public ::testing::TestWithParam<SConfirmRow> {};

TEST_P(ConfirmPage, TellsWhetherToInstall)
{
    const SConfirmRow& row = GetParam();
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());
    ASSERT_TRUE(h.StartMachine(row.machine));
    h.AnswerQuestions({kResultYes});

    const int result = h.Run([&] {
        ASSERT_TRUE(h.GoToPage(kPageConfirm));
        if (row.leaveBy != 0) {
            EXPECT_EQ(h.PageText(), TableText(row.textId, L"TRV-61KZ", row.version));
            ExpectButtons(h, row.buttons);
            ASSERT_TRUE(h.Click(row.leaveBy));
        }
        EXPECT_TRUE(h.WaitUntilClosed());
    });

    std::vector<std::wstring> boxes;
    for (const int id : row.boxes) {
        boxes.push_back(TableText(id));
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(h.BoxTexts(), boxes);
    EXPECT_THAT(h.ImagesTaken(), IsEmpty());
    EXPECT_EQ(h.RequestCount(kRequestStartImageUpdate), 0);
}

// The wizard ends with the box where the version cannot be read: the page has nothing more to
// offer. A version text without its boot half cannot be compared either: nothing can be sent.
INSTANTIATE_TEST_SUITE_P(
    WizardPages, ConfirmPage,
    ::testing::Values(
        SConfirmRow{"willBeUpgraded", {}, kStringConfirmInstall, L"V200", "Back Next Cancel", kStringButtonCancel,
                    {kStringCancelQuestion}, kResultCancel},
        SConfirmRow{"upToDate", {"--unit0", "V310 B300", "--unit1", "V300 B300"}, kStringConfirmUpToDate, L"V310",
                    "[Back] Finish Close", kStringButtonClose, {}, kResultCancel},
        SConfirmRow{"newerThanTheImages", {"--unit0", "V400 B400", "--unit1", "V400 B400"}, kStringConfirmUpToDate,
                    L"V400", "[Back] Finish Close", kStringButtonFinish, {}, kWizardFinished},
        SConfirmRow{"versionUnreadable", {"--unit0", ""}, 0, nullptr, "", 0, {kStringVersionUnreadable}, 0},
        SConfirmRow{"mainBootHalfMissing", {"--unit0", "V200"}, 0, nullptr, "", 0, {kStringVersionUnreadable}, 0},
        SConfirmRow{"changerBootHalfMissing", {"--unit1", "V200"}, 0, nullptr, "", 0, {kStringVersionUnreadable}, 0}),
    [](const ::testing::TestParamInfo<SConfirmRow>& info) { return std::string(info.param.name); });

// The user reads "will be upgraded" when the machine is unplugged: the next poll says the
// connection is lost and ends the wizard; nothing was sent.
TEST(WizardPages, MachineUnpluggedOnTheConfirmPageEndsTheWizard)
{
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());
    ASSERT_TRUE(h.StartMachine());

    const int result = h.Run([&] {
        ASSERT_TRUE(h.GoToPage(kPageConfirm));
        EXPECT_EQ(h.PageText(), TableText(kStringConfirmInstall, L"TRV-61KZ", L"V200"));
        h.StopMachine();
        EXPECT_TRUE(h.WaitUntilClosed());
    });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(h.BoxTexts(), std::vector<std::wstring>{TableText(kStringDisconnected)});
    EXPECT_EQ(h.RequestCount(kRequestStartImageUpdate), 0);
}

// Cancel, Esc and the close box on each of the first four pages; No stays, Yes leaves.
TEST(WizardPages, CancelAsksOnTheEarlyPages)
{
    struct SAttempt {
        int page;
        std::function<void(CWizardHarness&)> action;
    };
    const SAttempt attempts[] = {
        {kPageStart, [](CWizardHarness& h) { ASSERT_TRUE(h.Click(kStringButtonCancel)); }},
        {kPagePrepare, [](CWizardHarness& h) { h.PressEscape(); }},
        {kPageConnect, [](CWizardHarness& h) { h.PressCloseBox(); }},
        {kPageConfirm, [](CWizardHarness& h) { ASSERT_TRUE(h.Click(kStringButtonCancel)); }},
    };
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());
    ASSERT_TRUE(h.StartMachine());
    h.AnswerQuestions({kResultNo, kResultNo, kResultNo, kResultYes});

    const int result = h.Run([&] {
        for (std::size_t i = 0; i < std::size(attempts); ++i) {
            ASSERT_TRUE(h.GoToPage(attempts[i].page));
            attempts[i].action(h);
            // One question each time, whichever way the user tries to leave.
            EXPECT_EQ(h.Boxes().size(), i + 1) << "on page " << attempts[i].page;
            EXPECT_EQ(h.IsOpen(), attempts[i].page != kPageConfirm) << "on page " << attempts[i].page;
        }
    });

    EXPECT_EQ(result, int{kResultCancel});
    ASSERT_EQ(h.Boxes().size(), std::size(attempts));
    for (std::size_t i = 0; i < std::size(attempts); ++i) {
        const SShownBox& box = h.Boxes()[i];
        EXPECT_EQ(box.page, attempts[i].page);
        EXPECT_EQ(box.request.text, TableText(kStringCancelQuestion));
        EXPECT_EQ(box.request.caption, TableText(kStringAppTitle));
        EXPECT_EQ(box.request.type, unsigned{kMbYesNo | kMbDefaultButton2 | kMbIconInformation});
    }
    EXPECT_EQ(h.RequestCount(kRequestStartImageUpdate), 0);
}

// The page framework's prompt setting 0: Cancel closes without a question.
TEST(WizardPages, CancelWithoutAPromptSettingClosesAtOnce)
{
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());

    const int result = h.Run([&] {
        CFirmwareInstallerPage::s_nCancelPromptId = 0;
        ASSERT_TRUE(h.Click(kStringButtonCancel));
        EXPECT_TRUE(h.WaitUntilClosed());
    });

    EXPECT_EQ(result, int{kResultCancel});
    EXPECT_THAT(h.BoxTexts(), IsEmpty());
}

// The measurement the other cases rely on: a page text too long for its control and a word too
// wide for its control are both reported, on the page that showed them.
TEST(WizardPages, TextsTooBigForTheirControlsAreReported)
{
    std::wstring tooLong;
    for (int copy = 0; copy < 8; ++copy) {
        tooLong += TableText(kStringPowerOnPage) + L"\n";
    }
    const std::wstring tooWide(40, L'W');
    CWizardHarness h;
    ASSERT_TRUE(h.IsReady());

    h.Run([&] {
        ASSERT_TRUE(h.WaitForPage(kPageStart));
        h.SetControlText(kIdPageText, tooLong);
        h.SetControlText(kIdPageNumber, tooWide);
        h.WaitTicks(1);
    });

    std::set<int> reported;
    for (const SClippedText& clipped : h.ClippedTexts()) {
        EXPECT_EQ(clipped.page, kPageStart) << clipped;
        reported.insert(clipped.fit.controlId);
        if (clipped.fit.controlId == kIdPageText) {
            EXPECT_EQ(clipped.fit.text, tooLong);
            EXPECT_GT(clipped.fit.needed.cy, clipped.fit.available.cy) << clipped;
        } else if (clipped.fit.controlId == kIdPageNumber) {
            EXPECT_EQ(clipped.fit.text, tooWide);
            EXPECT_GT(clipped.fit.needed.cx, clipped.fit.available.cx) << clipped;
        }
    }
    EXPECT_EQ(reported, (std::set<int>{kIdPageText, kIdPageNumber}));
}
