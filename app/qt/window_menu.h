#pragma once
// Linux window managers have no system menu that a program can extend, so the About entry sits in
// the window's own menu: right click on the window, Shift+F10 or the Menu key open it.
#include <functional>
#include <string>

class QWidget;

using SysCommandHandler = std::function<void(unsigned command)>;

// Gives the window its menu: a separator, then the item, which sends the command to the handler.
void AppendWindowMenuItem(QWidget* window, unsigned commandId, std::wstring text, SysCommandHandler onSysCommand);
