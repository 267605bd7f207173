// The wizard on a Japanese user interface: every page text, button and question from the Japanese
// table, through a one-image install. Runs under LANG=ja_JP.UTF-8.
#include <QtTest>

#include "app/firmware_installer_sheet.h"
#include "tests/app/wizard_harness.h"

namespace {

// Fixes the language to Japanese, so the expected texts don't depend on the locale the test runs
// under.
template <typename... Arguments>
QString Japanese(int id, Arguments... arguments)
{
    return FormattedText(Language::kJapanese, id, arguments...);
}

} // namespace

class WizardJapaneseTest : public QObject {
    Q_OBJECT

private slots:
    void installRunsInJapanese()
    {
        // Without a Japanese locale the test stops here, rather than at a text mismatch further
        // on.
        QVERIFY(GetUserLanguage() == Language::kJapanese);
        struct SEarlyPage {
            QString text;
            QString buttons;
        };
        // Indexed by page number in the loop below, so the rows must stay in page order from
        // kPageStart to kPageConfirm. Brackets mark a disabled button.
        const SEarlyPage earlyPages[] = {
            {Japanese(kStringStartPage, L"V310", L"TRV-61KZ"), QStringLiteral("[戻る] 次へ キャンセル")},
            {Japanese(kStringPowerOnPage), QStringLiteral("戻る 次へ キャンセル")},
            {Japanese(kStringConnectPage), QStringLiteral("戻る 次へ キャンセル")},
            {Japanese(kStringConfirmInstall, L"TRV-61KZ", L"V200"), QStringLiteral("戻る 次へ キャンセル")},
        };
        CWizardHarness h;
        QVERIFY(h.IsReady());
        QVERIFY(h.StartMachine(OneImageMachine()));
        // Queued before Run, since the question comes up while the wizard is open. No keeps it
        // open, so the install can follow the Cancel click.
        h.AnswerQuestions({kResultNo});

        const int result = h.Run([&] {
            for (int page = kPageStart; page <= kPageConfirm; ++page) {
                QVERIFY(h.GoToPage(page));
                QCOMPARE(h.PageText(), earlyPages[page].text);
                QTRY_COMPARE(h.ButtonRow(), earlyPages[page].buttons);
            }
            QVERIFY(h.Click(kStringButtonCancel));
            QVERIFY(h.GoToPage(kPageInstall));
            // The step counter is empty with a single image; with four it would read " (1/4) ".
            QCOMPARE(h.PageText(), Japanese(kStringInstalling, L"", L"USB"));
            QVERIFY(h.WaitForText(Japanese(kStringImagesSent), kInstallLimit));
            QVERIFY(h.GoToPage(kPageEnd));
            // The page shows the version check text first, so the final text has to be waited for.
            QVERIFY(h.WaitForText(Japanese(kStringInstallCompleted, L"V310"), 2 * kStepLimit));
            QTRY_COMPARE(h.ButtonRow(), QStringLiteral("[戻る] 完了 閉じる"));
            QVERIFY(h.Click(kStringButtonFinish));
        });

        // A failed check in the lambda returns only from the lambda, so these comparisons run even
        // then.
        QCOMPARE(result, kWizardFinished);
        QCOMPARE(h.BoxTexts(), QStringList({Japanese(kStringCancelQuestion)}));
        QCOMPARE(ToQString(h.Boxes().front().request.caption), Japanese(kStringAppTitle));
        QCOMPARE(h.TextsShownOn(kPageEnd), QStringList({Japanese(kStringCheckingVersion),
                                                        Japanese(kStringInstallCompleted, L"V310")}));
        QCOMPARE(h.ImagesTaken(), QStringList({"0 firmware V310 writing"}));
    }
};

QTEST_MAIN(WizardJapaneseTest)
#include "wizard_japanese_test.moc"
