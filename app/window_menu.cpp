#include "app/window_menu.h"

#include <QMenu>

#include "app/about_dlg.h"
#include "app/qt_text.h"
#include "resources/string_table.h"

void ShowWindowMenu(QWidget* window, const QPoint& globalPosition, const SysCommandHandler& onSysCommand)
{
    const std::wstring aboutText = LoadString(kStringAboutMenuItem);
    if (aboutText.empty()) {
        return;
    }
    QMenu menu(window);
    menu.setSeparatorsCollapsible(false);
    menu.addSeparator();
    QAction* about = menu.addAction(ToQString(aboutText));
    if (menu.exec(globalPosition) == about) {
        onSysCommand(kSysCommandAbout);
    }
}

void HandleSysCommand(unsigned command)
{
    if ((command & 0xFFF0) == kSysCommandAbout) {
        CAboutDlg(LoadString(kStringAppTitle)).DoModal();
    }
}
