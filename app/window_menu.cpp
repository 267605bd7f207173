/*
 * Gives a Qt window a pop-up menu with the About item, in the role of a system menu. An event
 * filter on the window opens it on a context-menu request or Shift+F10, and the choice goes to the
 * handler given at installation. HandleSysCommand shows the About box for that command.
 */
#include "app/window_menu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "app/about_dlg.h"
#include "app/qt_text.h"
#include "resources/string_table.h"

namespace {

class CWindowMenu : public QObject {
public:
    CWindowMenu(QWidget* window, std::wstring aboutText, SysCommandHandler onSysCommand)
        : QObject(window)
        , m_pWindow(window)
        , m_strAboutText(std::move(aboutText))
        , m_onSysCommand(std::move(onSysCommand))
    {
        // QObject delivers a window's events to the filter first; returning true there ends their
        // handling.
        window->installEventFilter(this);
    }

protected:
    // Context-menu requests and keys the window's controls leave alone reach the window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_pWindow) {
            return false;
        }
        if (event->type() == QEvent::ContextMenu) {
            Show(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        if (event->type() == QEvent::KeyPress && IsMenuKey(*static_cast<QKeyEvent*>(event))) {
            // The menu opens over the middle of the focused control, or at the window's top left
            // corner when none has the focus.
            const QWidget* focus = m_pWindow->focusWidget();
            Show(focus != nullptr ? focus->mapToGlobal(focus->rect().center()) : m_pWindow->mapToGlobal(QPoint()));
            return true;
        }
        return false;
    }

private:
    static bool IsMenuKey(const QKeyEvent& key)
    {
        return key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier;
    }

    void Show(const QPoint& globalPosition)
    {
        QMenu menu(m_pWindow);
        // QMenu would otherwise hide a separator at the top of the menu.
        menu.setSeparatorsCollapsible(false);
        menu.addSeparator();
        QAction* about = menu.addAction(ToQString(m_strAboutText));
        // exec gives null when the menu is dismissed, which never equals the item.
        if (menu.exec(globalPosition) == about) {
            m_onSysCommand(kSysCommandAbout);
        }
    }

    QWidget* m_pWindow;
    std::wstring m_strAboutText;
    SysCommandHandler m_onSysCommand;
};

} // namespace

void HandleSysCommand(unsigned command)
{
    // The low four bits are ignored: 0x0013 compares as 0x0010.
    if ((command & 0xFFF0) == kSysCommandAbout) {
        CAboutDlg(LoadString(kStringAppTitle)).DoModal();
    }
}

void InstallWindowMenu(QWidget* window, SysCommandHandler onSysCommand)
{
    std::wstring aboutText = LoadString(kStringAboutMenuItem);
    if (!aboutText.empty()) {
        // The window, as QObject parent, owns the object and deletes it.
        new CWindowMenu(window, std::move(aboutText), std::move(onSysCommand));
    }
}
