#pragma once
// The wizard frame: the pages one at a time above Back, Next, Finish and Cancel. It polls the
// install flow every 300 ms, and at once when the controller service announces a changed machine
// state, and tells the page showing; the pages show the flow and decide the buttons, the messages
// and the end of the wizard.
#include <QDialog>
#include <QIcon>
#include <string>
#include <vector>

#include "app/notice_window.h"

class CFirmwareInstallerPage;
class CFirmwareUpdater;
class CInstallFlow;
class QPushButton;
class QStackedWidget;

enum WizardButtons : unsigned {
    kWizardNone = 0,
    kWizardBack = 0x1,
    kWizardNext = 0x2,
    kWizardFinish = 0x4,
};

// The wizard's results besides the Cancel result 2 and a page's own end.
inline constexpr int kWizardFinished = 12325;

inline constexpr int kStatusTimerPeriod = 300;

// The font the next wizard's windows are laid out with, one request per thread; a face and a size
// of 0 leave each window its template's font.
void SetDialogFontRequest(int pointSize, const std::wstring& faceName);

class CFirmwareInstallerSheet : public QDialog, public CNoticeWindow {
public:
    explicit CFirmwareInstallerSheet(const std::wstring& caption);
    ~CFirmwareInstallerSheet() override;

    void AddPage(CFirmwareInstallerPage* page);

    // Clears the thread's font request, then runs the modal loop.
    int DoModal();
    // Creates the window (pages in the requested font, if any) and runs it until the wizard ends.
    int RunModalLoop();

    int GetActiveIndex() const { return m_nActiveIndex; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CFirmwareInstallerPage* GetActivePage() const;

    // Takes effect once the current event has been handled.
    void SetWizardButtons(unsigned buttons);
    // Cancel becomes Close.
    void CancelToClose();
    void EnableCancelButton(bool enable);
    // Ends the wizard with the result, asking nobody.
    void EndModalLoop(int result);

    CFirmwareUpdater* m_pUpdater;
    // The install flow over the updater; like the updater, the model sheet's own.
    CInstallFlow* m_pFlow;

protected:
    virtual bool OnInitDialog();
    void OnTimer(int id);
    // Polls the flow once and tells the active page: the timer's poll, also run on a status change
    // notice. Dropped while a poll is being handled, since the pages' message boxes run the events.
    void PollFlow();
    void OnSysCommand(unsigned command);

    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc and the Cancel button.
    void reject() override;

    QIcon m_hIcon;
    int m_nTimerId;
    int m_nBusy;

private:
    void CreateFrame();
    void SetActivePage(int index);
    void ApplyWizardButtons(unsigned buttons);
    void OnCancel();

    std::wstring m_strCaption;
    std::vector<CFirmwareInstallerPage*> m_pages;
    int m_nActiveIndex;
    bool m_bEnded;
    QStackedWidget* m_pPageStack;
    QPushButton* m_pBackButton;
    QPushButton* m_pNextButton;
    QPushButton* m_pFinishButton;
    QPushButton* m_pCancelButton;
};
