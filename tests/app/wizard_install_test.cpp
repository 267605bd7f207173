// The install and end pages as the machine takes its images: the text and progress bar following
// the machine through its restarts, an update the machine was already waiting for, a machine that
// is lost or reports an error phase, its error numbers on the end page, and leaving after the images
// without the final check.
#include <QtTest>
#include <algorithm>
#include <functional>

#include "app/firmware_installer_sheet.h"
#include "protocol/controller_service.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "protocol/vesk_remote_controller.h"
#include "tests/app/wizard_harness.h"

namespace {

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

    // The machine was left waiting for the changer's image: the wizard gives it nothing while the
    // user is on the first four pages, and hands it over, without a start request, on the install
    // page.
    void waitingMachineGetsItsImageOnlyOnTheInstallPage()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine({"--unit0", "V310 B300", "--unit1", "V200 B300"}));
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
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QVERIFY(h.GoToPage(kPageEnd));
            QVERIFY(h.WaitForText(TableText(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
            QVERIFY(h.Click(kStringButtonFinish));
        });

        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList());
        const QStringList images = h.ImagesTaken();
        QVERIFY(!images.isEmpty());
        QCOMPARE(images.front(), QStringLiteral("1 firmware V300 writing"));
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

    // The install went well, but the machine has an error to report: the result text first, then
    // the numbers, then the wizard closes.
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

    // After the success text Cancel asks again; Yes leaves without the finish request.
    void cancelAfterTheImagesSkipsTheFinalCheck()
    {
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine()));
        h.AnswerQuestions({kResultNo, kResultYes});

        const int result = h.Run([&] {
            QVERIFY(h.GoToPage(kPageInstall));
            QVERIFY(h.WaitForText(TableText(kStringImagesSent), kInstallLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[Back] Next Cancel"));
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.IsOpen());
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.WaitUntilClosed());
        });

        QCOMPARE(result, int{kResultCancel});
        QCOMPARE(h.BoxTexts(), QStringList({TableText(kStringCancelQuestion), TableText(kStringCancelQuestion)}));
        QCOMPARE(h.Boxes().back().page, int{kPageInstall});
        QVERIFY(h.TextsShownOn(kPageEnd).isEmpty());
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
        QCOMPARE(h.RequestCount(kRequestContinueImageUpdate), 0);
    }
};

QTEST_MAIN(WizardInstallTest)
#include "wizard_install_test.moc"
