#pragma once
// The six-page wizard as the program runs it on Windows, against the simulated machine program
// started for the test: the same sheet, controller service and font request, the user played by a
// script from inside the wizard's modal loop, every message box recorded and answered. The window
// is read as a user sees it, through the Win32 API on its windows: the page showing, its texts, the
// wizard's buttons with their labels, the progress bar; and every static text of every page is
// measured against its control. A script that stops early (a failed check) leaves the wizard to be
// closed here, and every wait has a bound, so a failure never hangs a test.
#include "platform/win32/windows_api.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/message_box.h"
#include "platform/device_notice.h"
#include "platform/text.h"
#include "resources/string_table.h"
#include "tests/support/wizard_machine.h"
#include "tests/windows/wizard/static_text_fit.h"

class CFirmwareUpdater;
class CScriptFiber;
class CVeskWizardSheet;


enum WizardPageIndex : int { kPageStart, kPagePrepare, kPageConnect, kPageConfirm, kPageInstall, kPageEnd };

inline constexpr int kStepLimit = 5000;      // a page, a button, a text that follows a click or a poll
inline constexpr int kInstallLimit = 60000;  // a whole install, four images and their restarts
inline constexpr int kWizardClosedByTest = -1;

struct SShownBox {
    MessageBoxRequest request;
    int page;  // the page showing when the box opened
};

// A static text of a page that did not fit its control.
struct SClippedText {
    int page;
    STextFit fit;
};
std::ostream& operator<<(std::ostream& out, const SClippedText& clipped);

class CWizardHarness {
public:
    // The wizard on the simulated machine, under a device name of the harness's own.
    CWizardHarness();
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

    // Builds the wizard and runs it as the program does, the script playing the user; a wizard the
    // script leaves open is closed with kWizardClosedByTest. The wizard's result.
    int Run(const std::function<void()>& script);

    // While the wizard runs.
    CFirmwareUpdater& Updater() const;
    bool IsOpen() const;
    // The page the sheet window shows, -1 before the first; once the wizard has closed, the page it
    // ended on.
    int PageIndex() const;
    int PageTemplateId() const;
    std::wstring PageText() const;
    // The text of a control of the page showing.
    std::wstring ControlText(int controlId) const;
    std::wstring PageNumber() const;
    // The wizard's buttons as the user sees them once the changes posted so far have taken effect,
    // left to right, a disabled one in brackets, their labels without mnemonics and arrows:
    // "[Back] Next Cancel".
    std::wstring ButtonRow();
    // Until the row shows; false, with the row last seen, when it does not in time.
    bool WaitForButtons(const std::wstring& row, std::wstring& lastSeen);
    // Clicks the button of the label once it shows enabled; false when it does not in time.
    bool Click(int labelId);
    // Next, page after page, until the page shows.
    bool GoToPage(int page);
    bool WaitForPage(int page);
    bool WaitForText(const std::wstring& text, int timeout = kStepLimit);
    // Stops early, false, when the wizard closes first.
    bool WaitFor(const std::function<bool()>& condition, int timeout = kStepLimit);
    bool WaitUntilClosed(int timeout = kStepLimit);
    // Lets the polls of count timer periods go by.
    void WaitTicks(int count);
    // The Esc key on the control that has the keyboard focus, and the window's close box.
    void PressEscape();
    void PressCloseBox();
    // Puts a text into a control of the page showing, as the page would.
    void SetControlText(int controlId, const std::wstring& text);

    // What the user saw, sampled while the wizard ran.
    std::vector<std::wstring> TextsShownOn(int page) const;
    // The install page's progress bar: every position it was seen at.
    const std::vector<int>& ProgressShown() const { return m_progress; }
    // The pages whose static texts were measured, and every text that did not fit, once each.
    const std::set<int>& MeasuredPages() const { return m_measuredPages; }
    const std::vector<SClippedText>& ClippedTexts() const { return m_clipped; }
    // Samples at which the sheet's active index was not the page its window showed.
    int IndexMismatches() const { return m_nIndexMismatches; }

    // Yes/No boxes take these answers in turn, then No.
    void AnswerQuestions(std::deque<int> answers) { m_answers = std::move(answers); }
    const std::vector<SShownBox>& Boxes() const { return m_boxes; }
    std::vector<std::wstring> BoxTexts() const;

    // From the machine's own log, once it has caught up: "unit kind version outcome" of every
    // image it was given, and how many requests of the code it received.
    std::vector<std::string> ImagesTaken();
    int RequestCount(int code);

private:
    static void CALLBACK OnTick(HWND window, UINT message, UINT_PTR timer, DWORD time);
    void Tick();
    // The script waits: the wizard's loop runs for a while (or, once the wizard has closed, the
    // thread's messages are handled here).
    void LetTheWizardRun();
    HWND SheetWindow() const;
    // The window of the page showing; null before the first.
    HWND ActivePage() const;
    HWND FindButton(int labelId);
    void PostToSheet(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    int OnMessageBox(const MessageBoxRequest& request);
    void Sample();
    void MeasurePage(int page, HWND pageWindow);

    struct SShownText {
        int page;
        std::wstring text;
    };

    std::string m_strName;
    NoticeTarget m_selectionNotices;
    bool m_bReady;
    CWizardMachine m_machine;
    MessageBoxPresenter m_previousPresenter;
    CVeskWizardSheet* m_pSheet;
    CScriptFiber* m_pScript;
    bool m_bLoopRunning;
    mutable HWND m_hSheet;
    std::deque<int> m_answers;
    std::vector<SShownBox> m_boxes;
    int m_nOpenBoxes;
    std::vector<SShownText> m_texts;
    std::vector<int> m_progress;
    std::map<std::pair<int, int>, std::wstring> m_measuredTexts;  // (page, control) → text last measured
    std::set<int> m_measuredPages;
    std::vector<SClippedText> m_clipped;
    int m_nIndexMismatches;
};

// A string of the table in the user's language, its printf-style placeholders filled with the
// arguments.
template <typename... Arguments>
std::wstring TableText(int id, Arguments... arguments)
{
    std::wstring format;
    LoadString(id, GetUserLanguage(), format);
    if constexpr (sizeof...(arguments) == 0) {
        return format;
    } else {
        return FormatText(format.c_str(), arguments...);
    }
}

// A button row written with the English labels ("[Back] Next Cancel"), in the user's language.
std::wstring ButtonsInUserLanguage(const std::string& englishRow);
