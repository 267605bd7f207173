/*
 * Assembles the wizard from its pages, an updater and an install flow, all members of the sheet,
 * and gives the base class pointers to the last two. The pages appear in the order they are added.
 * The firmware images are loaded only when the sheet opens.
 */
#include "app/vesk_wizard_sheet.h"

#include "app/alpha_bitmap.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

// The logo control gets the program's logo only when it could be prepared.
unsigned PrepareProgramLogo()
{
    CAlphaBitmap& logo = GetProgramLogo();
    // A failed Load skips Prepare, and either failure gives control id 0.
    return logo.Load() && logo.Prepare(GetDialogFaceColour()) ? kIdLogo : 0;
}

} // namespace

CVeskWizardSheet::CVeskWizardSheet(const std::wstring& deviceName, int connectionType, SFlowLimits flowLimits)
    : CFirmwareInstallerSheet(LoadString(kStringAppTitle))
    , m_pageInstall(connectionType)
    , m_updater(deviceName, connectionType)
    , m_flow(m_updater, flowLimits)
{
    // m_flow is declared after m_updater, so it is built on a finished updater and destroyed
    // before it.
    m_pUpdater = &m_updater;
    m_pFlow = &m_flow;
    for (CFirmwareInstallerPage* page : std::initializer_list<CFirmwareInstallerPage*>{
             &m_pageStart, &m_pagePrepare, &m_pageConnect, &m_pageConfirm, &m_pageInstall, &m_pageEnd}) {
        AddPage(page);
    }
    // These settings are static members, shared by all pages.
    CFirmwareInstallerPage::s_nLogoCtrlId = PrepareProgramLogo();
    CFirmwareInstallerPage::s_nCancelPromptId = kStringCancelQuestion;
    CFirmwareInstallerPage::s_nPageNumberCtrlId = kIdPageNumber;
}

CVeskWizardSheet::~CVeskWizardSheet() = default;

bool CVeskWizardSheet::OnInitDialog()
{
    m_updater.LoadImages();
    m_updater.SetCurrentImage(-1);
    return CFirmwareInstallerSheet::OnInitDialog();
}
