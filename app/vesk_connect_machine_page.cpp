#include "app/vesk_connect_machine_page.h"

#include <QLabel>

#include "app/dialog_builder.h"
#include "app/resource_images.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

constexpr int kConnectBitmapId = 134;

} // namespace

CVeskConnectMachinePage::CVeskConnectMachinePage()
    : CConnectMachinePage(kTemplateConnectPage)
{
}

bool CVeskConnectMachinePage::OnInitDialog()
{
    CConnectMachinePage::OnInitDialog();
    SetPageText(LoadString(kStringConnectPage));
    m_bitmap = LoadBitmapResource(kConnectBitmapId);
    if (auto* picture = GetDlgItemAs<QLabel>(this, kIdConnectPicture); picture != nullptr && !m_bitmap.isNull()) {
        picture->setPixmap(QPixmap::fromImage(m_bitmap));
    }
    return true;
}
