#pragma once
// What the dialog, the property sheet and its pages do alike to their windows and controls.
#include <string>

#include "app/win32/window_handles.h"

// A control's text. A text that changes is also traced: it is a text the user sees.
void SetTracedItemText(HWND window, int id, const std::wstring& text);
std::wstring ReadItemText(HWND window, int id);

// The program's icon resource as the window's big and small icon.
void SetWindowIcons(HWND window, int iconId);

// A separator, then the item, at the end of the window's system menu (nothing without one).
void AppendToSystemMenu(HWND window, unsigned commandId, const std::wstring& text);
