#pragma once
// A wizard page: built from its template the first time it is shown (OnInitDialog), activated every
// time it comes to the front (OnSetActive), told of every poll of the install flow while it shows
// (OnStatusTimer). It carries the furniture every page shares: page number, logo and the cancel
// question.
#include <string>

#include "app/property_page.h"

class CFirmwareInstallerSheet;
class CFirmwareUpdater;
class CInstallFlow;

class CFirmwareInstallerPage : public CPropertyPage {
public:
    explicit CFirmwareInstallerPage(int templateId);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    // Cancel, the close box or Esc: true lets the wizard close.
    bool OnQueryCancel() override;
    virtual void OnStatusTimer();
    virtual void UpdateWizardButtons(CFirmwareInstallerSheet* sheet);

    // Set by the model sheet; 0 switches the feature off.
    static unsigned s_nCancelPromptId;
    static unsigned s_nLogoCtrlId;
    static unsigned s_nPageNumberCtrlId;

protected:
    // Null before the page's window exists.
    CFirmwareInstallerSheet* GetSheet() const;
    CFirmwareUpdater* GetUpdater() const;
    CInstallFlow* GetFlow() const;
    void RefreshWizardButtons();
    void CancelToClose();
    void EndDialog(int result);
    void SetPageText(const std::wstring& text);
};
