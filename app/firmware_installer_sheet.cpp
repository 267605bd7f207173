/*
 * Drives the install flow from the wizard's frame. The timer and the service's status notice both
 * lead to PollFlow, which polls the flow and then hands over to the active page, with m_nBusy
 * keeping one poll from starting inside another. The notices run from OnInitDialog until the
 * destructor withdraws the target.
 */
#include "app/firmware_installer_sheet.h"

#include "app/about_dlg.h"
#include "app/dialog_font_request.h"
#include "app/firmware_installer_page.h"
#include "platform/device_notice.h"
#include "protocol/controller_service.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/install_flow.h"

namespace {

constexpr unsigned kStatusTimer = 1;

} // namespace

CFirmwareInstallerSheet::CFirmwareInstallerSheet(const std::wstring& caption)
    : CPropertySheet(caption)
    , m_pUpdater(nullptr)
    , m_pFlow(nullptr)
    , m_nTimerId(0)
    , m_nBusy(0)
    , m_strCaption(caption)
{
}

CFirmwareInstallerSheet::~CFirmwareInstallerSheet()
{
    SetStatusNoticeTarget(0);
}

int CFirmwareInstallerSheet::DoModal()
{
    // A size of 0 and no face mean no request, so the windows keep their templates' fonts.
    SetDialogFontRequest(0, L"");
    return CPropertySheet::DoModal();
}

bool CFirmwareInstallerSheet::OnInitDialog()
{
    const std::wstring aboutText = LoadString(kStringAboutMenuItem);
    // Without a menu text no About entry is added.
    if (!aboutText.empty()) {
        AppendSystemMenuItem(kSysCommandAbout, aboutText);
    }
    SetIcon(kAppIconId);
    m_nBusy = 0;
    const bool result = CPropertySheet::OnInitDialog();
    SetTitle(m_strCaption);
    // Timer and notices come last, once the base class has initialised the sheet that the polls
    // work on.
    m_nTimerId = SetTimer(kStatusTimer, kStatusTimerPeriod);
    SetStatusNoticeTarget(GetNoticeTarget());
    return result;
}

void CFirmwareInstallerSheet::OnTimer(unsigned id)
{
    if (id == m_nTimerId) {
        PollFlow();
    }
}

void CFirmwareInstallerSheet::PollFlow()
{
    // The constructor leaves the flow null, and polls do nothing until it is set.
    if (m_nBusy != 0 || m_pFlow == nullptr) {
        return;
    }
    m_nBusy = 1;
    m_pFlow->Poll();
    // The page is told after the poll, so its handler sees the state just reached.
    if (auto* page = dynamic_cast<CFirmwareInstallerPage*>(GetActivePage())) {
        page->OnStatusTimer();
    }
    m_nBusy -= 1;
}

bool CFirmwareInstallerSheet::OnSysCommand(unsigned command)
{
    return HandleSysCommand(command);
}

void CFirmwareInstallerSheet::OnDeviceChange(std::uint32_t event, std::uintptr_t)
{
    if (event == kNoticeMachineStatusChanged) {
        PollFlow();
    }
}
