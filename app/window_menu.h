#pragma once
// Linux window managers have no system menu that a program can extend, so the About entry sits in
// the window's own context menu: right click on the window, Shift+F10 or the Menu key.
#include <functional>

class QPoint;
class QWidget;

inline constexpr unsigned kSysCommandAbout = 0x0010;

using SysCommandHandler = std::function<void(unsigned command)>;

// The window commands the program handles itself: the About box, captioned with the program title.
void HandleSysCommand(unsigned command);

// Shows the window menu (a separator, then "&About ..." sending kSysCommandAbout) at the point;
// nothing when the About text is missing.
void ShowWindowMenu(QWidget* window, const QPoint& globalPosition, const SysCommandHandler& onSysCommand);
