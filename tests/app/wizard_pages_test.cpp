// The wizard's pages as the user walks them against the simulated machine: their order, numbers,
// texts and buttons through a whole install, the connect page following the machine and telling an
// access lock file that cannot be opened, the confirm page's three outcomes, and the cancel
// question where the pages ask it.
#include <QtTest>

#include <tuple>
#include <unistd.h>

#include "app/firmware_installer_page.h"
#include "app/firmware_installer_sheet.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "resources/dialog_template.h"
#include "tests/app/wizard_harness.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_log.h"
#include "updater/firmware_updater.h"

namespace {

QString Installing(const wchar_t* stepCounter)
{
    return TableText(kStringInstalling, stepCounter, L"USB");
}

} // namespace

class WizardPagesTest : public QObject {
    Q_OBJECT

private slots:
    // A machine with all four images out of date, from the first page to Finish.
    void wholeInstallWalksTheSixPagesInOrder()
    {
        struct SEarlyPage {
            int templateId;
            QString number;
            QString text;
            QString buttons;
        };
        const SEarlyPage earlyPages[] = {
            {kTemplateStartPage, "1/6", TableText(kStringStartPage, L"V310", L"TRV-61KZ"), "[Back] Next Cancel"},
            {kTemplatePreparePage, "2/6", TableText(kStringPowerOnPage), "Back Next Cancel"},
            {kTemplateConnectPage, "3/6", TableText(kStringConnectPage), "Back Next Cancel"},
            {kTemplateConfirmPage, "4/6", TableText(kStringConfirmInstall, L"TRV-61KZ", L"V200"), "Back Next Cancel"},
        };
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine());

        const int result = h.Run([&] {
            for (int page = kPageStart; page <= kPageConfirm; ++page) {
                QVERIFY(h.GoToPage(page));
                QCOMPARE(h.PageTemplateId(), earlyPages[page].templateId);
                QCOMPARE(h.PageNumber(), earlyPages[page].number);
                QCOMPARE(h.PageText(), earlyPages[page].text);
                QTRY_COMPARE(h.ButtonRow(), earlyPages[page].buttons);
            }
            // Back and Next again: the confirm page reads the machine's version once more.
            const int versionReads = h.RequestCount(kRequestVersionText);
            QVERIFY(h.Click(kStringButtonBack));
            QVERIFY(h.WaitForPage(kPageConnect));
            QVERIFY(h.GoToPage(kPageConfirm));
            QVERIFY(h.RequestCount(kRequestVersionText) > versionReads);

            QVERIFY(h.GoToPage(kPageInstall));
            QCOMPARE(h.PageTemplateId(), int{kTemplateInstallPage});
            QCOMPARE(h.PageNumber(), QStringLiteral("5/6"));
            QCOMPARE(h.PageText(), QStringLiteral("Installing the firmware (1/4)  ...\n\nDo not turn off the power or "
                                                  "disconnect the USB cable until the installation is completed."));
            // No way out while the machine takes its images, and no question about it either.
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] [Next] [Cancel]"));
            h.PressEscape();
            h.PressCloseBox();
            QVERIFY(h.IsOpen());
            QVERIFY(h.Boxes().empty());

            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] Next [Cancel]"));
            QVERIFY(h.GoToPage(kPageEnd));
            QCOMPARE(h.PageTemplateId(), int{kTemplateEndPage});
            QCOMPARE(h.PageNumber(), QStringLiteral("6/6"));
            QVERIFY(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] Finish Close"));
            QVERIFY(h.Click(kStringButtonFinish));
        });

        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList());
        QCOMPARE(h.TextsShownOn(kPageInstall),
                 QStringList({Installing(L" (1/4) "), Installing(L" (2/4) "), Installing(L" (3/4) "),
                              Installing(L" (4/4) "), TableText(kStringImagesSent)}));
        QCOMPARE(h.TextsShownOn(kPageEnd),
                 QStringList({TableText(kStringCheckingVersion), TableText(kStringInstallCompleted, L"V310")}));
        QCOMPARE(h.ImagesTaken(), QStringList({"0 boot program B300 writing", "0 firmware V310 writing",
                                               "1 boot program B300 writing", "1 firmware V300 writing"}));
        QCOMPARE(h.RequestCount(kRequestStartImageUpdate), 1);
    }

    // No machine until the user is on the connect page; then it comes and goes.
    void connectPageFollowsTheMachineWithinOnePoll()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        h.AnswerQuestions({kResultYes});

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageConnect));
            h.WaitTicks(2);
            QCOMPARE(h.ButtonRow(), QStringLiteral("Back [Next] Cancel"));
            // No simulated machine of the name: the line under the text says so.
            QCOMPARE(h.ControlText(kIdConnectCause), TableText(kStringCauseNoDevice));

            QVERIFY(h.StartMachine());
            QVERIFY(h.WaitFor([&] { return h.Updater().GetLastState() != kNoStatus; }));
            // The buttons and the line the poll that first saw the machine set.
            QCOMPARE(h.ButtonRow(), QStringLiteral("Back Next Cancel"));
            QCOMPARE(h.ControlText(kIdConnectCause), QString());

            h.StopMachine();
            QVERIFY(h.WaitFor([&] { return h.Updater().GetLastState() == kNoStatus; }));
            QCOMPARE(h.ButtonRow(), QStringLiteral("Back [Next] Cancel"));
            QVERIFY(h.Click(kStringButtonCancel));
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringCancelQuestion)}));
    }

    // The machine is there but never answers, since its access lock file cannot be opened: the page
    // says so once, with the file and the cause, not once a poll, and Next stays off.
    void connectPageTellsAnAccessLockFileThatCannotBeOpened()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        const std::string lockFile = AccessLockFilePath(h.DeviceName());
        QCOMPARE(symlink("/nonexistent/trv-61kz", lockFile.c_str()), 0);
        h.AnswerQuestions({kResultYes});
        const QString told =
            TableText(kStringLockFileFault, Utf8ToWide(lockFile).c_str(), LoadString(kStringLockCauseSymbolicLink).c_str());

        const int result = h.Run([&] {
            QVERIFY(h.StartMachine());
            QVERIFY(h.GoToPage(kPageConnect));
            QVERIFY(h.WaitFor([&] { return !h.Boxes().empty(); }));
            h.WaitTicks(4);
            QCOMPARE(h.ButtonRow(), QStringLiteral("Back [Next] Cancel"));
            QVERIFY(h.Click(kStringButtonCancel));
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.BoxTexts(), QStringList({told, TableText(kStringCancelQuestion)}));
        QCOMPARE(h.Boxes().front().page, int{kPageConnect});
        QVERIFY(told.startsWith(QStringLiteral("The lock file %1 cannot be opened: it is a symbolic link")
                                    .arg(QString::fromStdString(lockFile))));
        h.StopMachine();
        QCOMPARE(RequestsReceived(h.Machine(), kRequestStatus), 0);
    }

    void confirmPageTellsWhetherToInstall_data()
    {
        QTest::addColumn<MachineOptions>("machine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("leaveBy");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("result");

        const QString cancelQuestion = TableText(kStringCancelQuestion);
        QTest::newRow("willBeUpgraded") << MachineOptions{} << TableText(kStringConfirmInstall, L"TRV-61KZ", L"V200")
                                        << "Back Next Cancel" << int{kStringButtonCancel}
                                        << QStringList{cancelQuestion} << int{kResultCancel};
        QTest::newRow("upToDate") << MachineOptions{"--unit0", "V310 B300", "--unit1", "V300 B300"}
                                  << TableText(kStringConfirmUpToDate, L"TRV-61KZ", L"V310") << "[Back] Finish Close"
                                  << int{kStringButtonClose} << QStringList{} << int{kResultCancel};
        QTest::newRow("newerThanTheImages") << MachineOptions{"--unit0", "V400 B400", "--unit1", "V400 B400"}
                                            << TableText(kStringConfirmUpToDate, L"TRV-61KZ", L"V400")
                                            << "[Back] Finish Close" << int{kStringButtonFinish} << QStringList{}
                                            << kWizardFinished;
        // The wizard ends with the box; the page has nothing more to offer. A version text without
        // its boot half cannot be compared either: nothing can be sent.
        for (const auto& [row, unit, version] : {std::tuple{"versionUnreadable", "--unit0", ""},
                                                 std::tuple{"mainBootHalfMissing", "--unit0", "V200"},
                                                 std::tuple{"changerBootHalfMissing", "--unit1", "V200"}}) {
            QTest::newRow(row) << MachineOptions{unit, version} << QString() << QString() << 0
                               << QStringList{TableText(kStringVersionUnreadable)} << 0;
        }
    }

    void confirmPageTellsWhetherToInstall()
    {
        QFETCH(MachineOptions, machine);
        QFETCH(QString, text);
        QFETCH(QString, buttons);
        QFETCH(int, leaveBy);
        QFETCH(QStringList, boxes);
        QFETCH(int, result);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(machine));
        h.AnswerQuestions({kResultYes});

        const int wizardResult = h.Run([&] {
            QVERIFY(h.GoToPage(kPageConfirm));
            if (leaveBy != 0) {
                QCOMPARE(h.PageText(), text);
                QTRY_COMPARE(h.ButtonRow(), buttons);
                QVERIFY(h.Click(leaveBy));
            }
            QVERIFY(h.WaitUntilClosed());
        });

        QCOMPARE(wizardResult, result);
        QCOMPARE(h.BoxTexts(), boxes);
        QCOMPARE(h.ImagesTaken(), QStringList());
        QCOMPARE(h.RequestCount(kRequestStartImageUpdate), 0);
    }

    // The user reads "will be upgraded" when the machine is unplugged: the next poll says the
    // connection is lost and ends the wizard; nothing was sent.
    void machineUnpluggedOnTheConfirmPageEndsTheWizard()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine());

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageConfirm));
            QCOMPARE(h.PageText(), TableText(kStringConfirmInstall, L"TRV-61KZ", L"V200"));
            h.StopMachine();
            QVERIFY(h.WaitUntilClosed());
        });

        QCOMPARE(result, 0);
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringDisconnected)}));
        QCOMPARE(h.RequestCount(kRequestStartImageUpdate), 0);
    }

    // Cancel, Esc and the close box on each of the first four pages; No stays, Yes leaves.
    void cancelAsksOnTheEarlyPages()
    {
        struct SAttempt {
            int page;
            std::function<void(CWizardHarness&)> action;
        };
        const SAttempt attempts[] = {
            {kPageStart, [](CWizardHarness& h) { QVERIFY(h.Click(kStringButtonCancel)); }},
            {kPagePrepare, [](CWizardHarness& h) { h.PressEscape(); }},
            {kPageConnect, [](CWizardHarness& h) { h.PressCloseBox(); }},
            {kPageConfirm, [](CWizardHarness& h) { QVERIFY(h.Click(kStringButtonCancel)); }},
        };
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine());
        h.AnswerQuestions({kResultNo, kResultNo, kResultNo, kResultYes});

        const int result = h.Run([&] {
            for (const SAttempt& attempt : attempts) {
                QVERIFY(h.GoToPage(attempt.page));
                attempt.action(h);
                QCOMPARE(h.IsOpen(), attempt.page != kPageConfirm);
            }
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.Boxes().size(), std::size(attempts));
        for (std::size_t i = 0; i < std::size(attempts); ++i) {
            const SShownBox& box = h.Boxes()[i];
            QCOMPARE(box.page, attempts[i].page);
            QCOMPARE(ToQString(box.request.text), TableText(kStringCancelQuestion));
            QCOMPARE(ToQString(box.request.caption), TableText(kStringAppTitle));
            QCOMPARE(box.request.type, unsigned{kMbYesNo | kMbDefaultButton2 | kMbIconInformation});
        }
        QCOMPARE(h.RequestCount(kRequestStartImageUpdate), 0);
    }

    // The page framework's prompt setting 0: Cancel closes without a question.
    void cancelWithoutAPromptSettingClosesAtOnce()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());

        const int result = h.Run([&] {
            CFirmwareInstallerPage::s_nCancelPromptId = 0;
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.WaitUntilClosed());
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.BoxTexts(), QStringList());
    }
};

QTEST_MAIN(WizardPagesTest)
#include "wizard_pages_test.moc"
