#pragma once
// Linux window managers have no system menu that a program can extend, so the About entry sits in
// the window's own menu: right click on the window, Shift+F10 or the Menu key open it.
#include <functional>

class QWidget;

inline constexpr unsigned kSysCommandAbout = 0x0010;

using SysCommandHandler = std::function<void(unsigned command)>;

// The window commands the program handles itself: the About box, captioned with the program title.
void HandleSysCommand(unsigned command);

// Gives the window its menu: a separator, then "&About ..." sending kSysCommandAbout to the
// handler. The window gets no menu when the About text is missing.
void InstallWindowMenu(QWidget* window, SysCommandHandler onSysCommand);
