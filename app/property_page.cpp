// What a property page does by default, whatever the toolkit.
#include "app/property_page.h"

bool CPropertyPage::OnInitDialog()
{
    return true;
}

bool CPropertyPage::OnSetActive()
{
    return true;
}

bool CPropertyPage::OnQueryCancel()
{
    return true;
}
