/*
 * Shows the connection text and, if its bitmap loads, the picture; the page owns the bitmap, which
 * therefore lives as long as the page.
 */
#include "app/vesk_connect_machine_page.h"

#include "resources/dialog_template.h"
#include "resources/string_table.h"

CVeskConnectMachinePage::CVeskConnectMachinePage()
    : CConnectMachinePage(kTemplateConnectPage)
{
}

bool CVeskConnectMachinePage::OnInitDialog()
{
    CConnectMachinePage::OnInitDialog();
    SetPageText(LoadString(kStringConnectPage));
    if (m_bitmap.LoadBitmap(kBitmapConnect)) {
        SetDlgItemBitmap(kIdConnectPicture, m_bitmap);
    }
    return true;
}
