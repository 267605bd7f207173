#pragma once
// The wizard frame: a property sheet that polls the install flow every 300 ms, and at once when the
// controller service announces a changed machine state, and tells the page showing; the pages show
// the flow and decide the buttons, the messages and the end of the wizard.
#include <cstdint>
#include <string>

#include "app/property_sheet.h"

class CFirmwareUpdater;
class CInstallFlow;

inline constexpr unsigned kStatusTimerPeriod = 300;

class CFirmwareInstallerSheet : public CPropertySheet {
public:
    explicit CFirmwareInstallerSheet(const std::wstring& caption);
    ~CFirmwareInstallerSheet() override;

    // Clears the thread's font request, then runs the wizard.
    int DoModal() override;

    CFirmwareUpdater* m_pUpdater;
    // The install flow over the updater; like the updater, the model sheet's own.
    CInstallFlow* m_pFlow;

protected:
    bool OnInitDialog() override;
    void OnTimer(unsigned id) override;
    bool OnSysCommand(unsigned command) override;
    void OnDeviceChange(std::uint32_t event, std::uintptr_t parameter) override;
    // Polls the flow once and tells the active page: the timer's poll, also run on a status change
    // notice. Dropped while a poll is being handled, since the pages' message boxes run the events.
    void PollFlow();

    unsigned m_nTimerId;
    int m_nBusy;

private:
    std::wstring m_strCaption;
};
