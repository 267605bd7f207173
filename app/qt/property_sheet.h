#pragma once
// A property sheet in wizard mode: the pages one at a time above Back, Next, Finish and Cancel.
// Next and Back move a page on or back; a page is built the first time it shows; Cancel, Esc and
// the close box ask the page showing.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "app/framework_types.h"
#include "app/qt/notice_window.h"

class CPropertyPage;
class QPushButton;
class QStackedWidget;

class CPropertySheet : public QDialog, public CNoticeWindow {
public:
    explicit CPropertySheet(const std::wstring& caption);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    // Builds the frame (in the requested font, if any), shows the first page and runs the wizard.
    virtual int DoModal();

    int GetActiveIndex() const { return m_nActiveIndex; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // Null before the first page is built.
    CPropertyPage* GetActivePage() const;

    // Takes effect once the current event has been handled.
    void SetWizardButtons(unsigned buttons);
    // Cancel becomes Close.
    void CancelToClose();
    void EnableCancelButton(bool enable);
    // Ends the wizard with the result, asking nobody.
    void EndModalLoop(int result);
    void SetTitle(const std::wstring& title);

protected:
    // The frame's own start: shows the first page.
    virtual bool OnInitDialog();
    virtual void OnTimer(unsigned id);
    // False leaves the command to the toolkit.
    virtual bool OnSysCommand(unsigned command);
    virtual void OnDeviceChange(std::uint32_t event, std::uintptr_t parameter);
    unsigned SetTimer(unsigned id, unsigned period);
    void SetIcon(int iconId);
    void AppendSystemMenuItem(unsigned commandId, const std::wstring& text);

    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc and the Cancel button.
    void reject() override;

private:
    void CreateFrame();
    void SetActivePage(int index);
    void ApplyWizardButtons(unsigned buttons);
    void OnCancel();

    std::vector<CPropertyPage*> m_pages;
    int m_nActiveIndex;
    bool m_bEnded;
    QStackedWidget* m_pPageStack;
    QPushButton* m_pBackButton;
    QPushButton* m_pNextButton;
    QPushButton* m_pFinishButton;
    QPushButton* m_pCancelButton;
};
