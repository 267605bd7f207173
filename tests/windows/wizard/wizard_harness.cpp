#include "tests/windows/wizard/wizard_harness.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "app/dialog_font_request.h"
#include "app/firmware_installer_sheet.h"
#include "app/vesk_wizard_sheet.h"
#include "protocol/controller_service.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "tests/windows/wizard/script_fiber.h"
#include "updater/firmware_updater.h"

namespace {

// A box stays open for three polls and a little more, as long as a user would take to read it.
constexpr int kBoxReadingTime = 3 * kStatusTimerPeriod + 100;
// The harness's tick: it samples the window and lets the script go on.
constexpr UINT kSampleInterval = 10;
// The wizard's buttons (the property sheet's control ids).
constexpr int kWizardButtonIds[] = {0x3023, 0x3024, 0x3025, IDCANCEL};

// The harness whose wizard runs on this thread: a thread timer names no object.
CWizardHarness* g_pRunning = nullptr;

std::uint64_t Now()
{
    return GetTickCount64();
}

std::wstring WindowText(HWND window)
{
    if (window == nullptr) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool HasClass(HWND window, const wchar_t* name)
{
    wchar_t className[32] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    return _wcsicmp(className, name) == 0;
}

// The thread's messages handled here for the time, as any modal loop of the thread would.
void HandleMessagesFor(DWORD milliseconds)
{
    const std::uint64_t deadline = Now() + milliseconds;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const std::uint64_t now = Now();
        if (now >= deadline) {
            return;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// A button's label as the user reads it: without its mnemonic (an ampersand, or a bracketed
// "(&N)" after a Japanese label) and without the arrows of "< Back" and "Next >".
std::wstring ButtonLabel(const std::wstring& text)
{
    std::wstring label;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text.compare(index, 2, L"(&") == 0 && index + 3 < text.size() && text[index + 3] == L')') {
            index += 3;
        } else if (text[index] == L'&') {
            if (index + 1 < text.size()) {
                label += text[++index];
            }
        } else {
            label += text[index];
        }
    }
    const auto isFrame = [](wchar_t c) { return c == L'<' || c == L'>' || std::iswspace(c); };
    while (!label.empty() && isFrame(label.front())) {
        label.erase(label.begin());
    }
    while (!label.empty() && isFrame(label.back())) {
        label.pop_back();
    }
    return label;
}

BOOL CALLBACK TakeWizardWindow(HWND window, LPARAM found)
{
    if (HasClass(window, L"#32770") && IsWindowVisible(window) && GetDlgItem(window, kWizardButtonIds[1]) != nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const SClippedText& clipped)
{
    return out << "page " << clipped.page << ", " << clipped.fit;
}

std::wstring ButtonsInUserLanguage(const std::string& englishRow)
{
    static const std::pair<const char*, int> kLabels[] = {{"Back", kStringButtonBack},
                                                          {"Next", kStringButtonNext},
                                                          {"Finish", kStringButtonFinish},
                                                          {"Cancel", kStringButtonCancel},
                                                          {"Close", kStringButtonClose}};
    std::istringstream words(englishRow);
    std::wstring row;
    for (std::string word; words >> word;) {
        const bool disabled = word.front() == '[';
        const std::string name = disabled ? word.substr(1, word.size() - 2) : word;
        std::wstring label = Utf8ToWide(name);
        for (const auto& [english, id] : kLabels) {
            if (name == english) {
                label = TableText(id);
            }
        }
        row += (row.empty() ? L"" : L" ") + (disabled ? L"[" + label + L"]" : label);
    }
    return row;
}

CWizardHarness::CWizardHarness()
    : m_strName("wizard test " + std::to_string(GetCurrentProcessId()))
    // The selection dialog's notices, as the program hands them to the service; nothing reads them.
    , m_selectionNotices(RegisterNoticeTarget([](std::uint32_t, std::uintptr_t) {}))
    // As the program does: the service takes the simulated machine before the wizard connects.
    , m_bReady(UseSimulatedMachine(m_selectionNotices))
    , m_machine(m_strName)
    , m_pSheet(nullptr)
    , m_pScript(nullptr)
    , m_bLoopRunning(false)
    , m_hSheet(nullptr)
    , m_nOpenBoxes(0)
    , m_nIndexMismatches(0)
{
    m_previousPresenter =
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) { return OnMessageBox(request); });
}

CWizardHarness::~CWizardHarness()
{
    SetMessageBoxPresenter(std::move(m_previousPresenter));
    DisconnectMachine();
    StopMachine();
    UnregisterNoticeTarget(m_selectionNotices);
}

bool CWizardHarness::StartMachine(const MachineOptions& options)
{
    return m_machine.Start(options);
}

void CWizardHarness::StopMachine()
{
    m_machine.Stop();
}

int CWizardHarness::Run(const std::function<void()>& script)
{
    CVeskWizardSheet sheet(Utf8ToWide(m_strName), kConnectionTypeUSB);
    m_pSheet = &sheet;
    SetMainNoticeTarget(sheet.GetNoticeTarget());
    SetDialogFontRequest(12, L"MS Shell Dlg");

    CScriptFiber fiber(script);
    m_pScript = &fiber;
    g_pRunning = this;
    m_bLoopRunning = true;
    const UINT_PTR ticks = SetTimer(nullptr, 0, kSampleInterval, &CWizardHarness::OnTick);
    // The property sheet's own loop, as the program runs it, so that the font request holds.
    const int result = sheet.CPropertySheet::DoModal();
    m_bLoopRunning = false;
    KillTimer(nullptr, ticks);
    // The wizard closed while the script waited: the rest of the script runs now.
    while (fiber.HasStarted() && !fiber.HasEnded()) {
        fiber.Resume();
    }

    g_pRunning = nullptr;
    m_pScript = nullptr;
    m_hSheet = nullptr;
    SetMainNoticeTarget(0);
    m_pSheet = nullptr;
    return fiber.HasStarted() ? result : kWizardClosedByTest;
}

void CALLBACK CWizardHarness::OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pRunning != nullptr) {
        g_pRunning->Tick();
    }
}

// From the wizard's loop, or any loop of the thread beneath it. The script goes on once the
// wizard shows, never while a box is open (the user is reading it), and never inside itself.
void CWizardHarness::Tick()
{
    Sample();
    if (m_pScript->IsRunning() || m_pScript->HasEnded() || m_nOpenBoxes > 0 || !IsOpen()) {
        return;
    }
    m_pScript->Resume();
    if (m_pScript->HasEnded() && IsOpen()) {
        m_pSheet->EndModalLoop(kWizardClosedByTest);
    }
}

void CWizardHarness::LetTheWizardRun()
{
    if (m_bLoopRunning && m_pScript != nullptr && m_pScript->IsRunning()) {
        m_pScript->HandBack();
    } else {
        HandleMessagesFor(kSampleInterval);
    }
}

HWND CWizardHarness::SheetWindow() const
{
    if (m_hSheet == nullptr || !IsWindow(m_hSheet)) {
        m_hSheet = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &TakeWizardWindow, reinterpret_cast<LPARAM>(&m_hSheet));
    }
    return m_hSheet;
}

CFirmwareUpdater& CWizardHarness::Updater() const
{
    return *m_pSheet->m_pUpdater;
}

bool CWizardHarness::IsOpen() const
{
    const HWND sheet = m_bLoopRunning ? SheetWindow() : nullptr;
    return sheet != nullptr && IsWindowVisible(sheet);
}

int CWizardHarness::PageIndex() const
{
    if (!IsOpen()) {
        // The page the wizard ended on, as the sheet last had it.
        return m_pSheet != nullptr && m_pSheet->GetActivePage() != nullptr ? m_pSheet->GetActiveIndex() : -1;
    }
    const HWND sheet = SheetWindow();
    const HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    return page != nullptr ? static_cast<int>(PropSheet_HwndToIndex(sheet, page)) : -1;
}

int CWizardHarness::PageTemplateId() const
{
    return PageIndex() >= 0 && m_pSheet->GetActivePage() != nullptr ? m_pSheet->GetActivePage()->GetTemplateId() : 0;
}

HWND CWizardHarness::ActivePage() const
{
    return IsOpen() ? PropSheet_GetCurrentPageHwnd(SheetWindow()) : nullptr;
}

std::wstring CWizardHarness::PageText() const
{
    return ControlText(kIdPageText);
}

std::wstring CWizardHarness::ControlText(int controlId) const
{
    const HWND page = ActivePage();
    return page != nullptr ? WindowText(GetDlgItem(page, controlId)) : std::wstring();
}

std::wstring CWizardHarness::PageNumber() const
{
    return ControlText(kIdPageNumber);
}

std::wstring CWizardHarness::ButtonRow()
{
    LetTheWizardRun();
    const HWND sheet = IsOpen() ? SheetWindow() : nullptr;
    if (sheet == nullptr) {
        return {};
    }
    std::vector<std::pair<LONG, std::wstring>> buttons;
    for (HWND child = GetWindow(sheet, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR type = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
        if (!HasClass(child, L"Button") || !IsWindowVisible(child) || (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)) {
            continue;
        }
        RECT place = {};
        GetWindowRect(child, &place);
        const std::wstring label = ButtonLabel(WindowText(child));
        buttons.emplace_back(place.left, IsWindowEnabled(child) ? label : L"[" + label + L"]");
    }
    std::sort(buttons.begin(), buttons.end());
    std::wstring row;
    for (const auto& button : buttons) {
        row += (row.empty() ? L"" : L" ") + button.second;
    }
    return row;
}

bool CWizardHarness::WaitForButtons(const std::wstring& row, std::wstring& lastSeen)
{
    return WaitFor([&] {
        lastSeen = ButtonRow();
        return lastSeen == row;
    });
}

HWND CWizardHarness::FindButton(int labelId)
{
    const HWND sheet = IsOpen() ? SheetWindow() : nullptr;
    if (sheet == nullptr) {
        return nullptr;
    }
    const std::wstring label = TableText(labelId);
    for (const int id : kWizardButtonIds) {
        const HWND button = GetDlgItem(sheet, id);
        if (button != nullptr && IsWindowVisible(button) && ButtonLabel(WindowText(button)) == label) {
            return button;
        }
    }
    return nullptr;
}

bool CWizardHarness::Click(int labelId)
{
    HWND button = nullptr;
    if (!WaitFor([&] {
            button = FindButton(labelId);
            return button != nullptr && IsWindowEnabled(button);
        })) {
        return false;
    }
    Sample();
    PostToSheet(button, BM_CLICK, 0, 0);
    return true;
}

// Posted, as input comes: the wizard's loop takes it, then the script goes on.
void CWizardHarness::PostToSheet(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessageW(window, message, wParam, lParam);
    LetTheWizardRun();
}

bool CWizardHarness::GoToPage(int page)
{
    while (PageIndex() < page) {
        const int next = PageIndex() + 1;
        if (!Click(kStringButtonNext) || !WaitForPage(next)) {
            return false;
        }
    }
    return PageIndex() == page;
}

bool CWizardHarness::WaitForPage(int page)
{
    return WaitFor([&] { return PageIndex() == page; });
}

bool CWizardHarness::WaitForText(const std::wstring& text, int timeout)
{
    return WaitFor([&] { return PageText() == text; }, timeout);
}

bool CWizardHarness::WaitFor(const std::function<bool()>& condition, int timeout)
{
    const std::uint64_t deadline = Now() + static_cast<std::uint64_t>(timeout);
    for (;;) {
        Sample();
        if (!IsOpen() || condition()) {
            return condition();
        }
        if (Now() >= deadline) {
            return false;
        }
        LetTheWizardRun();
    }
}

bool CWizardHarness::WaitUntilClosed(int timeout)
{
    const std::uint64_t deadline = Now() + static_cast<std::uint64_t>(timeout);
    while (IsOpen() && Now() < deadline) {
        LetTheWizardRun();
    }
    return !IsOpen();
}

void CWizardHarness::WaitTicks(int count)
{
    const std::uint64_t deadline = Now() + static_cast<std::uint64_t>(count) * kStatusTimerPeriod + kStatusTimerPeriod / 2;
    while (Now() < deadline) {
        LetTheWizardRun();
    }
}

void CWizardHarness::PressEscape()
{
    const HWND sheet = IsOpen() ? SheetWindow() : nullptr;
    if (sheet == nullptr) {
        return;
    }
    // The key goes to the control with the focus; the wizard's loop makes it the dialog's Cancel.
    const HWND focus = GetFocus();
    const HWND target = focus != nullptr && (focus == sheet || IsChild(sheet, focus)) ? focus : sheet;
    constexpr LPARAM kEscapeScanCode = 0x01 << 16;
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, kEscapeScanCode | 1);
    PostToSheet(target, WM_KEYUP, VK_ESCAPE, kEscapeScanCode | 1 | (LPARAM{3} << 30));
}

void CWizardHarness::PressCloseBox()
{
    if (const HWND sheet = IsOpen() ? SheetWindow() : nullptr) {
        PostToSheet(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void CWizardHarness::SetControlText(int controlId, const std::wstring& text)
{
    if (const HWND page = ActivePage()) {
        SetDlgItemTextW(page, controlId, text.c_str());
        // Before the page's next poll may set its own text again.
        Sample();
    }
}

std::vector<std::wstring> CWizardHarness::TextsShownOn(int page) const
{
    std::vector<std::wstring> texts;
    for (const SShownText& shown : m_texts) {
        if (shown.page == page) {
            texts.push_back(shown.text);
        }
    }
    return texts;
}

std::vector<std::wstring> CWizardHarness::BoxTexts() const
{
    std::vector<std::wstring> texts;
    for (const SShownBox& box : m_boxes) {
        texts.push_back(box.request.text);
    }
    return texts;
}

std::vector<std::string> CWizardHarness::ImagesTaken()
{
    return m_machine.ImagesTaken();
}

int CWizardHarness::RequestCount(int code)
{
    return m_machine.RequestCount(code);
}

int CWizardHarness::OnMessageBox(const MessageBoxRequest& request)
{
    ++m_nOpenBoxes;
    m_boxes.push_back({request, PageIndex()});
    // A modal box runs the thread's messages, the poll timer's among them, while it is open.
    HandleMessagesFor(kBoxReadingTime);
    --m_nOpenBoxes;
    if ((request.type & kMbYesNo) == 0) {
        return kResultOk;
    }
    if (m_answers.empty()) {
        return kResultNo;
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CWizardHarness::Sample()
{
    const int page = IsOpen() ? PageIndex() : -1;
    if (page < 0) {
        return;
    }
    const std::wstring text = PageText();
    if (m_texts.empty() || m_texts.back().page != page || m_texts.back().text != text) {
        m_texts.push_back({page, text});
    }
    // Inside a page change (a box its activation opens) the two differ for a moment by design.
    if (m_nOpenBoxes == 0 && m_pSheet->GetActiveIndex() != page) {
        ++m_nIndexMismatches;
    }
    const HWND pageWindow = ActivePage();
    if (page == kPageInstall) {
        const int position = static_cast<int>(SendDlgItemMessageW(pageWindow, kIdProgress, PBM_GETPOS, 0, 0));
        if (m_progress.empty() || m_progress.back() != position) {
            m_progress.push_back(position);
        }
    }
    MeasurePage(page, pageWindow);
}

// Each text once per control and page: a page sets its texts again at every poll.
void CWizardHarness::MeasurePage(int page, HWND pageWindow)
{
    for (const HWND control : StaticTextControls(pageWindow)) {
        const int id = GetDlgCtrlID(control);
        const std::wstring text = WindowText(control);
        auto [measured, added] = m_measuredTexts.try_emplace({page, id}, text);
        if (!added && measured->second == text) {
            continue;
        }
        measured->second = text;
        m_measuredPages.insert(page);
        const STextFit fit = MeasureStaticText(control);
        if (!fit.Fits()) {
            m_clipped.push_back({page, fit});
        }
    }
}
