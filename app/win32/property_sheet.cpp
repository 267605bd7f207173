#include "app/win32/property_sheet.h"

#include <span>
#include <utility>

#include "app/dialog_font_request.h"
#include "app/win32/dialog_resource.h"
#include "app/win32/dialog_template_font.h"
#include "app/win32/window_support.h"
#include "app/win32/windows_ui_api.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

constexpr UINT_PTR kSheetSubclassId = 1;

// The sheet whose PropertySheetW runs on this thread: the property sheet's callback names no sheet.
thread_local CPropertySheet* t_pRunningSheet = nullptr;

DWORD WizardButtonFlags(unsigned buttons)
{
    return ((buttons & kWizardBack) != 0 ? PSWIZB_BACK : 0) | ((buttons & kWizardNext) != 0 ? PSWIZB_NEXT : 0) |
           ((buttons & kWizardFinish) != 0 ? PSWIZB_FINISH : 0);
}

} // namespace

// The property sheet's callback, and the procedure the sheet's window is subclassed with once it
// exists: its timer, system menu and device-change notices reach the sheet object.
class CPropertySheetProcedure {
public:
    static int CALLBACK Callback(HWND window, UINT message, LPARAM lParam)
    {
        CPropertySheet* sheet = t_pRunningSheet;
        if (sheet == nullptr) {
            return 0;
        }
        if (message == PSCB_PRECREATE) {
            // lParam is the property sheet's own copy of its template.
            DialogFont font;
            if (GetDialogFontRequest(font)) {
                RewriteDialogFontInPlace(reinterpret_cast<void*>(lParam), font);
            }
        } else if (message == PSCB_INITIALIZED) {
            Attach(*sheet, window);
            sheet->OnInitDialog();
        }
        return 0;
    }

private:
    static void Attach(CPropertySheet& sheet, HWND window)
    {
        sheet.m_hWnd = window;
        SetWindowSubclass(window, &Subclass, kSheetSubclassId, reinterpret_cast<DWORD_PTR>(&sheet));
        sheet.m_notices.Attach(window);
    }

    static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR sheetAddress)
    {
        auto& sheet = *reinterpret_cast<CPropertySheet*>(sheetAddress);
        if (message == CWindowNoticeTarget::NoticeMessage()) {
            sheet.OnDeviceChange(static_cast<std::uint32_t>(wParam), static_cast<std::uintptr_t>(lParam));
            return 0;
        }
        switch (message) {
        case WM_TIMER:
            sheet.OnTimer(static_cast<unsigned>(wParam));
            break;
        case WM_SYSCOMMAND:
            if (sheet.OnSysCommand(static_cast<unsigned>(wParam))) {
                return 0;
            }
            break;
        case WM_CLOSE:
            // The close box and Alt+F4: one press of Cancel. Left to the property sheet, the page
            // would be asked twice (the sheet's own WM_CLOSE, then the dialog's Cancel command).
            PropSheet_PressButton(window, PSBTN_CANCEL);
            return 0;
        case WM_NCDESTROY:
            sheet.m_notices.Attach(nullptr);
            sheet.m_hWnd = nullptr;
            RemoveWindowSubclass(window, &Subclass, kSheetSubclassId);
            break;
        default:
            break;
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

// Routes a page window's messages to the page, whose address comes with WM_INITDIALOG (in the
// property sheet's copy of the page's PROPSHEETPAGEW) and is kept in the window (DWLP_USER).
class CPropertyPageProcedure {
public:
    static INT_PTR CALLBACK Run(HWND window, UINT message, WPARAM, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            const LPARAM pageAddress = reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam;
            auto* page = reinterpret_cast<CPropertyPage*>(pageAddress);
            SetWindowLongPtrW(window, DWLP_USER, pageAddress);
            page->m_hWnd = window;
            page->m_pSheet->OnPageActivating(*page);
            return page->OnInitDialog() ? TRUE : FALSE;
        }
        auto* page = reinterpret_cast<CPropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
        if (page == nullptr) {
            return FALSE;
        }
        if (message == WM_NOTIFY) {
            return Notify(*page, reinterpret_cast<const NMHDR*>(lParam)->code);
        }
        if (message == WM_NCDESTROY) {
            page->m_hWnd = nullptr;
        }
        return FALSE;
    }

private:
    static INT_PTR Notify(CPropertyPage& page, UINT code)
    {
        CPropertySheet& sheet = *page.m_pSheet;
        switch (code) {
        case PSN_SETACTIVE:
            sheet.OnPageActivating(page);
            return Reply(page, page.OnSetActive() ? 0 : -1);
        case PSN_QUERYCANCEL:
            // TRUE keeps the wizard open. A sheet that ends by itself asks no page.
            return Reply(page, sheet.m_bEnding || page.OnQueryCancel() ? FALSE : TRUE);
        case PSN_WIZFINISH:
            sheet.m_nResult = kWizardFinished;
            return Reply(page, FALSE);
        default:
            return FALSE;
        }
    }

    static INT_PTR Reply(const CPropertyPage& page, LONG_PTR result)
    {
        SetWindowLongPtrW(page.m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
};

CPropertySheet::CPropertySheet(const std::wstring& caption)
    : m_strCaption(caption)
    , m_hWnd(nullptr)
    , m_nActiveIndex(-1)
    , m_nResult(IDCANCEL)
    , m_bEnding(false)
{
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page)
{
    m_pages.push_back(page);
}

int CPropertySheet::DoModal()
{
    // A wizard shows the title of the page in front: every page carries the sheet's caption, in a
    // copy that lives as long as the wizard whatever SetTitle does meanwhile.
    const std::wstring pageTitle = m_strCaption;
    std::vector<PROPSHEETPAGEW> sheetPages;
    for (CPropertyPage* page : m_pages) {
        PROPSHEETPAGEW sheetPage{};
        sheetPage.dwSize = sizeof sheetPage;
        sheetPage.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        sheetPage.hInstance = ProgramInstance();
        sheetPage.pResource = static_cast<const DLGTEMPLATE*>(PrepareTemplate(*page));
        sheetPage.pszTitle = pageTitle.c_str();
        sheetPage.pfnDlgProc = &CPropertyPageProcedure::Run;
        sheetPage.lParam = reinterpret_cast<LPARAM>(page);
        if (sheetPage.pResource == nullptr) {
            m_pageTemplates.clear();
            return -1;
        }
        page->m_pSheet = this;
        sheetPages.push_back(sheetPage);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_WIZARD | PSH_NOAPPLYNOW | PSH_USEHICON | PSH_USECALLBACK | PSH_PROPSHEETPAGE;
    header.hInstance = ProgramInstance();
    header.hIcon = static_cast<HICON>(
        LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    header.pszCaption = m_strCaption.c_str();
    header.nPages = static_cast<UINT>(sheetPages.size());
    header.nStartPage = 0;
    header.ppsp = sheetPages.data();
    header.pfnCallback = &CPropertySheetProcedure::Callback;

    m_nActiveIndex = -1;
    m_nResult = IDCANCEL;
    m_bEnding = false;
    CPropertySheet* const outerSheet = std::exchange(t_pRunningSheet, this);
    const INT_PTR made = PropertySheetW(&header);
    t_pRunningSheet = outerSheet;
    m_pageTemplates.clear();
    return made < 0 ? -1 : m_nResult;
}

const void* CPropertySheet::PrepareTemplate(const CPropertyPage& page)
{
    const std::span<const std::byte> found = FindDialogResource(page.GetTemplateId());
    DialogFont font;
    if (found.empty() || !GetDialogFontRequest(font)) {
        return found.data();
    }
    std::vector<std::byte> rewritten = CopyWithDialogFont(found, font);
    if (rewritten.empty()) {
        return found.data();
    }
    m_pageTemplates.push_back(std::move(rewritten));
    return m_pageTemplates.back().data();
}

void CPropertySheet::OnPageActivating(const CPropertyPage& page)
{
    for (std::size_t index = 0; index < m_pages.size(); ++index) {
        if (m_pages[index] == &page) {
            m_nActiveIndex = static_cast<int>(index);
        }
    }
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return m_nActiveIndex >= 0 && m_nActiveIndex < GetPageCount() ? m_pages[static_cast<std::size_t>(m_nActiveIndex)]
                                                                   : nullptr;
}

void CPropertySheet::SetWizardButtons(unsigned buttons)
{
    if (m_hWnd != nullptr) {
        PostMessageW(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(WizardButtonFlags(buttons)));
    }
}

void CPropertySheet::CancelToClose()
{
    SendMessageW(m_hWnd, PSM_CANCELTOCLOSE, 0, 0);
    // In a wizard the property sheet only disables Cancel (the OK button it renames Close is
    // hidden): Cancel itself becomes Close.
    const HWND cancel = GetDlgItem(m_hWnd, IDCANCEL);
    SetWindowTextW(cancel, LoadString(kStringButtonClose).c_str());
    EnableWindow(cancel, TRUE);
}

void CPropertySheet::EnableCancelButton(bool enable)
{
    EnableWindow(GetDlgItem(m_hWnd, IDCANCEL), enable);
}

void CPropertySheet::EndModalLoop(int result)
{
    m_nResult = result;
    m_bEnding = true;
    // Posted: the property sheet may be in the middle of a page change, which must end first.
    if (m_hWnd != nullptr) {
        PostMessageW(m_hWnd, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
}

void CPropertySheet::SetTitle(const std::wstring& title)
{
    m_strCaption = title;
    if (m_hWnd != nullptr) {
        SendMessageW(m_hWnd, PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(m_strCaption.c_str()));
    }
}

bool CPropertySheet::OnInitDialog()
{
    return true;
}

unsigned CPropertySheet::SetTimer(unsigned id, unsigned period)
{
    return static_cast<unsigned>(::SetTimer(m_hWnd, id, period, nullptr));
}

void CPropertySheet::SetIcon(int iconId)
{
    SetWindowIcons(m_hWnd, iconId);
}

void CPropertySheet::AppendSystemMenuItem(unsigned commandId, const std::wstring& text)
{
    AppendToSystemMenu(m_hWnd, commandId, text);
}
