// The install and end pages as the machine takes its images: the text and progress bar following
// the machine through its restarts, an update the machine was already waiting for, a machine that
// is lost or reports an error phase, its error numbers on the end page, no way out between the
// written images and the finish request, and an image that never reached the machine.
#include <QtTest>
#include <algorithm>
#include <functional>
#include <string>

#include "app/firmware_installer_sheet.h"
#include "protocol/controller_service.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "protocol/vesk_remote_controller.h"
#include "tests/app/wizard_harness.h"
#include "tests/support/machine_log.h"
#include "tests/support/quick_flow_limits.h"

namespace {

// From the confirm page: the install, the end page's result, then Finish.
void InstallThenFinish(CWizardHarness& h)
{
    QVERIFY(h.GoToPage(kPageInstall));
    QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
    QVERIFY(h.GoToPage(kPageEnd));
    QVERIFY(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
    QVERIFY(h.Click(kStringButtonFinish));
}

QString Installing(const wchar_t* stepCounter)
{
    return TableText(kStringInstalling, stepCounter, L"USB");
}

// The values of the continue requests the machine received, as its log gives their last word.
QStringList ContinueValues(CWizardHarness& h)
{
    h.RequestCount(kRequestContinueImageUpdate);
    QStringList values;
    for (const std::string& line : h.Machine().Events("request")) {
        if (JsonNumber(line, "code") == kRequestContinueImageUpdate) {
            const std::string bytes = JsonText(line, "bytes");
            values << QString::fromStdString(bytes.substr(bytes.size() - 8));
        }
    }
    return values;
}

// The one way a box may show during the install: alone, and read through three polls without a
// second one (the polls are dropped while it is open).
void VerifySingleBoxOn(const CWizardHarness& h, int page)
{
    QCOMPARE(h.Boxes().size(), std::size_t{1});
    QCOMPARE(h.Boxes().front().page, page);
    QCOMPARE(h.Boxes().front().openBoxes, 1);
    QCOMPARE(h.Boxes().front().request.type, unsigned{kMbOk});
}

} // namespace

class WizardInstallTest : public QObject {
    Q_OBJECT

private slots:
    // The write counts down, and every start or continue request keeps the machine away for a few
    // polls. On the end page Cancel asks while the versions are being checked, Close afterwards
    // does not.
    void oneImageFollowsTheMachineThroughItsRestarts()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine({"--progress-down", "--write-ms", "2400", "--restart-ms", "1500"})));

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QVERIFY(h.GoToPage(kPageEnd));
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] Finish Close"));
            QVERIFY(h.Click(kStringButtonClose));
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringCancelQuestion)}));
        QCOMPARE(h.Boxes().front().pageText, TableText(kStringCheckingVersion));
        // One image: no step counter, and no other text until the success text.
        QCOMPARE(h.TextsShownOn(kPageInstall),
                 QStringList({TableText(kStringInstalling, L"", L"USB"), TableText(kStringImagesSent)}));
        QVERIFY(h.SawMachineAwayDuringInstall());
        QCOMPARE(h.ProgressMismatches(), 0);
        const std::vector<int>& progress = h.ProgressShown();
        const auto peak = std::max_element(progress.begin(), progress.end());
        QVERIFY2(peak != progress.end() && *peak >= 80, "the write started near 100");
        QVERIFY2(std::distance(peak, progress.end()) >= 4, "the bar took several values on the way down");
        QVERIFY2(std::is_sorted(peak, progress.end(), std::greater<int>()), "the bar went down with the machine");
        QCOMPARE(progress.back(), 0);
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
    }

    void waitingMachineGetsItsImageOnlyOnTheInstallPage_data()
    {
        QTest::addColumn<MachineOptions>("machine");
        QTest::addColumn<QStringList>("installTexts");
        QTest::addColumn<QStringList>("images");

        const QString sent = TableText(kStringImagesSent);
        QTest::newRow("onlyTheWaitingImage") << MachineOptions{"--unit0", "V310 B300", "--unit1", "V200 B300"}
                                             << QStringList{Installing(L""), sent}
                                             << QStringList{"1 firmware V300 writing"};
        // The waiting image is the first of three: it is not sent again, and the counter goes on
        // from it to the last.
        QTest::newRow("firstOfThree") << MachineOptions{"--unit1", "V200 B300"}
                                      << QStringList{Installing(L""), Installing(L" (2/3) "), Installing(L" (3/3) "), sent}
                                      << QStringList{"1 firmware V300 writing", "0 boot program B300 writing",
                                                     "0 firmware V310 writing"};
    }

    // The machine was left waiting for the changer's image: the wizard gives it nothing while the
    // user is on the first four pages, and hands it over, without a start request, on the install
    // page, then whatever else is older, each image once.
    void waitingMachineGetsItsImageOnlyOnTheInstallPage()
    {
        QFETCH(MachineOptions, machine);
        QFETCH(QStringList, installTexts);
        QFETCH(QStringList, images);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(machine));
        QVERIFY(ConnectMachine(h.DeviceName(), kConnectionTypeUSB));
        QVERIFY(QTest::qWaitFor([] { return GetMachineStatus().state != kNoStatus; }, kStepLimit));
        QVERIFY(StartImageUpdate(1));
        QVERIFY(h.Machine().WaitForEvents("waiting", 1, kStepLimit));

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageConfirm));
            h.WaitTicks(3);
            QCOMPARE(h.ImagesTaken(), QStringList());
            QCOMPARE(h.PageText(), TableText(kStringConfirmInstall, L"TRV-61KZ", L"----"));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("Back Next Cancel"));
            InstallThenFinish(h);
        });

        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList());
        QCOMPARE(h.TextsShownOn(kPageInstall), installTexts);
        QCOMPARE(h.ImagesTaken(), images);
        QCOMPARE(h.RequestCount(kRequestStartImageUpdate), 1);
    }

    void machineLostDuringTheInstallEndsTheWizard_data()
    {
        QTest::addColumn<MachineOptions>("machine");
        QTest::addColumn<QStringList>("images");

        // The restart after the start request never ends: the restart wait runs out.
        QTest::newRow("neverBackAfterTheStart") << OneImageMachine({"--never-return-after", "1"}) << QStringList();
        // Away half-way through the write, outside any restart wait.
        QTest::newRow("awayWhileWriting")
            << OneImageMachine({"--detach-at-image", "1", "--write-ms", "2000", "--restart-ms", "3000"})
            << QStringList({"0 firmware V310 writing"});
    }

    void machineLostDuringTheInstallEndsTheWizard()
    {
        QFETCH(MachineOptions, machine);
        QFETCH(QStringList, images);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(machine));

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitUntilClosed(kInstallLimit));
        });

        QCOMPARE(result, 0);
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringDisconnected)}));
        VerifySingleBoxOn(h, kPageInstall);
        QVERIFY2(!h.Boxes().front().updaterWaiting, "no message inside the restart wait");
        QVERIFY(!h.WasShown(TableText(kStringImagesSent)));
        QCOMPARE(h.ImagesTaken(), images);
    }

    void installErrorEndsTheWizard_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("errorText");

        QTest::newRow("phase8") << 8 << "DATA ERROR";
        QTest::newRow("phase12") << 12 << "DEVICE ERROR";
        QTest::newRow("phase13") << 13 << "";
    }

    void installErrorEndsTheWizard()
    {
        QFETCH(int, phase);
        QFETCH(QString, errorText);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine({"--error-phase", std::to_string(phase)})));

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitUntilClosed(kInstallLimit));
        });

        QCOMPARE(result, 0);
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringInstallFailed) + "\n\n" + errorText}));
        VerifySingleBoxOn(h, kPageInstall);
        QVERIFY(!h.WasShown(TableText(kStringImagesSent)));
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 error phase " + QString::number(phase)}));
    }

    // The image was written, but the machine has an error to report: the page gives the final
    // check's result, then the box gives the numbers, then the wizard closes.
    void endPageShowsTheMachinesErrorNumbers()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine({"--error-numbers", "0012-00AB"})));

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QVERIFY(h.GoToPage(kPageEnd));
            QVERIFY(h.WaitUntilClosed(3 * kStepLimit));
        });

        QCOMPARE(result, 0);
        VerifySingleBoxOn(h, kPageEnd);
        const SShownBox& box = h.Boxes().front();
        QCOMPARE(ToQString(box.request.text), TableText(kStringMachineError, 0x12U, 0xABU));
        QVERIFY(box.request.text.starts_with(L"ERROR 0012-00AB\n"));
        QCOMPARE(box.pageText, TableText(kStringInstallCompleted, L"V310"));
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
    }

    // Once the images are written only Next leads on: Cancel, Esc and the close box do nothing and
    // ask nothing, so the machine is not left in update mode; the end page's finish request (the
    // continue request with 0) takes it back to normal operation.
    void onlyNextLeavesThePageOnceTheImagesAreWritten()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine()));
        h.AnswerQuestions({kResultYes});

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] Next [Cancel]"));
            h.PressEscape();
            h.PressCloseBox();
            h.WaitTicks(1);
            QVERIFY(h.IsOpen());
            QVERIFY(h.GoToPage(kPageEnd));
            QVERIFY(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
            QVERIFY(h.Click(kStringButtonFinish));
        });

        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList());
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
        QCOMPARE(ContinueValues(h), QStringList({"00000000"}));
        QCOMPARE(StateMode(GetMachineStatus().state), kModeNormal);
    }

    void imageNotDeliveredIsHandedOverAgain_data()
    {
        QTest::addColumn<MachineOptions>("machine");
        QTest::addColumn<QString>("notDelivered");

        // The spooler accepts the job and aborts it: once the arrival limit has passed the image is
        // handed over again.
        QTest::newRow("abortedJob") << OneImageMachine({"--abort-job", "1"}) << "job-aborted";
        // The spooler refuses the job: after a short pause the hand-over is tried once more.
        QTest::newRow("refusedJob") << OneImageMachine({"--refuse-job", "1"}) << "job-refused";
    }

    // The machine never got the first hand-over; the install completes with the machine having
    // taken the image once.
    void imageNotDeliveredIsHandedOverAgain()
    {
        QFETCH(MachineOptions, machine);
        QFETCH(QString, notDelivered);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(machine));
        h.SetFlowLimits(kQuickFlowLimits);

        const int result = h.Run([&] {
            InstallThenFinish(h);
        });

        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList());
        QCOMPARE(h.TextsShownOn(kPageInstall), QStringList({Installing(L""), TableText(kStringImagesSent)}));
        QCOMPARE(h.Machine().Events(notDelivered.toStdString()).size(), std::size_t{1});
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
    }

    void imageThatNeverReachesTheMachineLeavesTheUserWithCancel_data()
    {
        QTest::addColumn<MachineOptions>("machine");
        QTest::addColumn<int>("detailId");

        QTest::newRow("refusedTwice") << OneImageMachine({"--refuse-job", "1", "--refuse-job", "2"})
                                      << int{kStringSendFailed};
        QTest::newRow("abortedTwice") << OneImageMachine({"--abort-job", "1", "--abort-job", "2"})
                                      << int{kStringImageLost};
    }

    // The second hand-over fails too: the install ends as failed on the page, which says what state
    // the machine is in and what to do, and Cancel (no longer refused) closes without a question.
    void imageThatNeverReachesTheMachineLeavesTheUserWithCancel()
    {
        QFETCH(MachineOptions, machine);
        QFETCH(int, detailId);
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(machine));
        h.SetFlowLimits(kQuickFlowLimits);

        QString failureText;
        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitFor([&] { return h.PageText().contains(TableText(detailId)); }, kInstallLimit));
            failureText = h.PageText();
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] [Next] Cancel"));
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.WaitUntilClosed());
        });

        QCOMPARE(result, int{kResultCancel});
        QVERIFY(failureText.startsWith(TableText(kStringInstallFailed)));
        QCOMPARE(h.BoxTexts(), QStringList());
        QVERIFY(!h.WasShown(TableText(kStringImagesSent)));
        QCOMPARE(h.ImagesTaken(), QStringList());
    }
};

QTEST_MAIN(WizardInstallTest)
#include "wizard_install_test.moc"
