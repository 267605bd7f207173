/*
 * Gives a window a context menu with one command. An event filter on the window catches
 * context-menu requests and Shift+F10, runs the menu and calls the handler with the command id if
 * the item was chosen. The filter object is a child of the window and goes with it.
 */
#include "app/qt/window_menu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "app/qt/qt_text.h"

namespace {

class CWindowMenu : public QObject {
public:
    CWindowMenu(QWidget* window, unsigned commandId, std::wstring text, SysCommandHandler onSysCommand)
        : QObject(window)
        , m_pWindow(window)
        , m_nCommandId(commandId)
        , m_strText(std::move(text))
        , m_onSysCommand(std::move(onSysCommand))
    {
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
            const QWidget* focus = m_pWindow->focusWidget();
            // The menu opens at the centre of the focused control, or at the window's top left
            // corner when nothing has the focus.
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
        // By default Qt hides a separator at the top of a menu; this keeps it visible above the
        // item.
        menu.setSeparatorsCollapsible(false);
        menu.addSeparator();
        QAction* item = menu.addAction(ToQString(m_strText));
        // exec returns null when the menu is dismissed, so the handler is then not called.
        if (menu.exec(globalPosition) == item) {
            m_onSysCommand(m_nCommandId);
        }
    }

    QWidget* m_pWindow;
    unsigned m_nCommandId;
    std::wstring m_strText;
    SysCommandHandler m_onSysCommand;
};

} // namespace

void AppendWindowMenuItem(QWidget* window, unsigned commandId, std::wstring text, SysCommandHandler onSysCommand)
{
    new CWindowMenu(window, commandId, std::move(text), std::move(onSysCommand));
}
