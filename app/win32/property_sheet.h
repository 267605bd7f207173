#pragma once
// A property sheet in wizard mode on the Win32 API (PropertySheetW with PSH_WIZARD): the pages, one
// at a time, above Back, Next, Finish and Cancel. Navigation is the property sheet's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/framework_types.h"
#include "app/win32/property_page.h"
#include "app/win32/window_handles.h"
#include "app/win32/window_notice_target.h"

class CPropertySheet {
public:
    explicit CPropertySheet(const std::wstring& caption);
    virtual ~CPropertySheet();
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    // Before DoModal, in page order; the pages stay the caller's.
    void AddPage(CPropertyPage* page);

    // Runs the wizard until it ends: Finish gives kWizardFinished, Cancel (allowed by the active
    // page) 2, EndModalLoop(r) r; -1 when the wizard cannot be made. With a dialog-font request
    // (app/dialog_font_request.h) the frame and every page are laid out in its font.
    virtual int DoModal();

    int GetActiveIndex() const { return m_nActiveIndex; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // Null before the first page exists.
    CPropertyPage* GetActivePage() const;

    // WizardButtons, posted: they take effect after the current message.
    void SetWizardButtons(unsigned buttons);
    // Cancel becomes Close.
    void CancelToClose();
    void EnableCancelButton(bool enable);
    // Ends the wizard with the result, asking no page.
    void EndModalLoop(int result);
    // The window's title now; the pages, which the wizard's title follows as they come to the
    // front, keep the caption the wizard was started with.
    void SetTitle(const std::wstring& title);

    NoticeTarget GetNoticeTarget() const { return m_notices.GetNoticeTarget(); }
    HWND GetSafeHwnd() const { return m_hWnd; }

protected:
    // Called once the sheet's window exists, before the first page is created. The base is the
    // framework's own part, after which the first page shows (OnInitDialog, then OnSetActive).
    virtual bool OnInitDialog();
    virtual void OnTimer(unsigned id);
    // False leaves the command to the property sheet (move, close, ...).
    virtual bool OnSysCommand(unsigned command);
    virtual void OnDeviceChange(std::uint32_t event, std::uintptr_t parameter);

    // The timer's id, 0 on failure.
    unsigned SetTimer(unsigned id, unsigned period);
    void SetIcon(int iconId);
    void AppendSystemMenuItem(unsigned commandId, const std::wstring& text);

private:
    // The property sheet's callback and the sheet window's subclass procedure
    // (app/win32/property_sheet.cpp), and the pages' dialog procedure.
    friend class CPropertySheetProcedure;
    friend class CPropertyPageProcedure;

    // The page's template as the wizard gets it: the user's language, in the requested font.
    const void* PrepareTemplate(const CPropertyPage& page);
    // A page comes to the front.
    void OnPageActivating(const CPropertyPage& page);

    std::wstring m_strCaption;
    std::vector<CPropertyPage*> m_pages;
    // The pages' templates rewritten in the requested font, while the wizard runs.
    std::vector<std::vector<std::byte>> m_pageTemplates;
    HWND m_hWnd;
    int m_nActiveIndex;
    int m_nResult;
    bool m_bEnding;
    CWindowNoticeTarget m_notices;
};
