#pragma once
// A wizard page: built from its template the first time it is shown (OnInitDialog), activated every
// time it comes to the front (OnSetActive), told of every poll of the install flow while it shows
// (OnStatusTimer). It carries the furniture every page shares: page number, logo and the cancel
// question.
#include <QFont>
#include <QWidget>
#include <string>

class CFirmwareInstallerSheet;
class CFirmwareUpdater;
class CInstallFlow;

class CFirmwareInstallerPage : public QWidget {
public:
    explicit CFirmwareInstallerPage(int templateId);

    // Creates the page's controls in the font and runs OnInitDialog.
    void Create(CFirmwareInstallerSheet* sheet, const QFont& font);
    bool IsCreated() const { return m_pSheet != nullptr; }
    int GetTemplateId() const { return m_nTemplateId; }

    virtual bool OnInitDialog();
    virtual bool OnSetActive();
    // Cancel, the close box or Esc: true lets the wizard close.
    virtual bool OnQueryCancel();
    virtual void OnStatusTimer();
    virtual void UpdateWizardButtons(CFirmwareInstallerSheet* sheet);

    // Set by the model sheet; 0 switches the feature off.
    static unsigned s_nCancelPromptId;
    static unsigned s_nLogoCtrlId;
    static unsigned s_nPageNumberCtrlId;

protected:
    CFirmwareInstallerSheet* GetSheet() const { return m_pSheet; }
    CFirmwareUpdater* GetUpdater() const;
    CInstallFlow* GetFlow() const;
    void RefreshWizardButtons();
    void CancelToClose();
    void EndDialog(int result);
    void SetPageText(const std::wstring& text);

private:
    int m_nTemplateId;
    CFirmwareInstallerSheet* m_pSheet;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
