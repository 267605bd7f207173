#pragma once
// The six-page wizard as the program runs it, against the simulated machine program started for
// the test: the same sheet, controller service and font request, the user played by a script from
// inside the wizard's modal loop, every message box recorded and answered. A script that stops
// early (a failed check) leaves the wizard to be closed here, and every wait has a bound, so a
// failure never hangs a test.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/message_box.h"
#include "app/qt/notice_window.h"
#include "app/qt/qt_text.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/support/wizard_machine.h"
#include "updater/install_flow.h"

class CFirmwareUpdater;
class CVeskWizardSheet;
class QPushButton;

Q_DECLARE_METATYPE(MachineOptions)

// A machine of which only the main unit's firmware (V200) is older than the program's image (V310),
// and the further options.
MachineOptions OneImageMachine(const MachineOptions& more = {});

enum WizardPageIndex : int { kPageStart, kPagePrepare, kPageConnect, kPageConfirm, kPageInstall, kPageEnd };

inline constexpr int kStepLimit = 5000;      // a page, a button, a text that follows a click or a poll
inline constexpr int kInstallLimit = 60000;  // a whole install, four images and their restarts
inline constexpr int kWizardClosedByTest = -1;

struct SShownBox {
    MessageBoxRequest request;
    int page;             // the page showing when the box opened
    QString pageText;     // that page's text then
    bool updaterWaiting;  // the updater was inside a restart wait then
    int openBoxes;        // boxes open at that moment, this one included
};

class CWizardHarness {
public:
    // The wizard on the simulated machine, under a device name of the harness's own.
    CWizardHarness();
    // The wizard on the machine's USB port, named by its queue; no simulated machine.
    explicit CWizardHarness(const std::string& queueName);
    ~CWizardHarness();
    CWizardHarness(const CWizardHarness&) = delete;
    CWizardHarness& operator=(const CWizardHarness&) = delete;

    // The controller service uses the simulated machine when the wizard is to have it (set before
    // any wizard connects).
    bool IsReady() const { return m_bReady; }
    // Starts the machine under the wizard's device name with short restarts and writes; the
    // options come after those and may change them.
    bool StartMachine(const MachineOptions& options = {});
    void StopMachine();
    CMachineProcess& Machine() { return m_machine.Process(); }
    std::wstring DeviceName() const;

    // The install flow's limits of the next wizard (the program's by default).
    void SetFlowLimits(const SFlowLimits& limits) { m_flowLimits = limits; }
    // Builds the wizard and runs it as the program does, the script playing the user; a wizard the
    // script leaves open is closed with kWizardClosedByTest. The wizard's result.
    int Run(const std::function<void()>& script);

    // While the wizard runs.
    CFirmwareUpdater& Updater() const;
    bool IsOpen() const;
    // The page showing, -1 before the first.
    int PageIndex() const;
    int PageTemplateId() const;
    QString PageText() const;
    // The text of a control of the page showing.
    QString ControlText(int controlId) const;
    // The page showing; null before the first.
    const QWidget* ActivePage() const;
    QString PageNumber() const;
    // The wizard's buttons as the user sees them once the changes posted so far have taken effect,
    // left to right, a disabled one in brackets: "[Back] Next Cancel".
    QString ButtonRow() const;
    // Clicks the button of the label once it shows enabled; false when it does not in time.
    bool Click(int labelId);
    // Next, page after page, until the page shows.
    bool GoToPage(int page);
    bool WaitForPage(int page);
    bool WaitForText(const QString& text, int timeout = kStepLimit);
    // Stops early, false, when the wizard closes first.
    bool WaitFor(const std::function<bool()>& condition, int timeout = kStepLimit);
    bool WaitUntilClosed(int timeout = kStepLimit);
    // Lets the polls of count timer periods go by.
    void WaitTicks(int count);
    void PressEscape();
    void PressCloseBox();

    // What the user saw, sampled while the wizard ran.
    QStringList TextsShownOn(int page) const;
    bool WasShown(const QString& text) const;
    // The install page's progress bar: every value it took.
    const std::vector<int>& ProgressShown() const { return m_progress; }
    // Samples on the install page at which the bar differed from the progress of the state the
    // page had been given.
    int ProgressMismatches() const { return m_nProgressMismatches; }
    bool SawMachineAwayDuringInstall() const { return m_bSawMachineAway; }

    // Yes/No boxes take these answers in turn, then No.
    void AnswerQuestions(std::deque<int> answers) { m_answers = std::move(answers); }
    const std::vector<SShownBox>& Boxes() const { return m_boxes; }
    QStringList BoxTexts() const;

    // From the machine's own log, once it has caught up: "unit kind version outcome" of every
    // image it was given, and how many requests of the code it received.
    QStringList ImagesTaken();
    int RequestCount(int code);

private:
    CWizardHarness(std::string deviceName, bool simulated);
    static void ApplyPostedButtons();
    QPushButton* FindButton(int labelId) const;
    int OnMessageBox(const MessageBoxRequest& request);
    void Sample();
    void SampleInstallPage();

    struct SShownText {
        int page;
        QString text;
    };

    std::string m_strName;
    QObject m_selectionWindow;
    CNoticeWindow m_selectionNotices;
    bool m_bReady;
    SFlowLimits m_flowLimits;
    CWizardMachine m_machine;
    MessageBoxPresenter m_previousPresenter;
    CVeskWizardSheet* m_pSheet;
    std::deque<int> m_answers;
    std::vector<SShownBox> m_boxes;
    int m_nOpenBoxes;
    std::vector<SShownText> m_texts;
    std::vector<int> m_progress;
    bool m_bProgressHooked;
    int m_nProgressMismatches;
    bool m_bSawMachineAway;
};

// A string of the table in the language, its printf-style placeholders filled with the arguments.
template <typename... Arguments>
QString FormattedText(Language language, int id, Arguments... arguments)
{
    std::wstring format;
    LoadString(id, language, format);
    if constexpr (sizeof...(arguments) == 0) {
        return ToQString(format);
    } else {
        return ToQString(FormatText(format.c_str(), arguments...));
    }
}

// The same in the user's language.
template <typename... Arguments>
QString TableText(int id, Arguments... arguments)
{
    return FormattedText(GetUserLanguage(), id, arguments...);
}
