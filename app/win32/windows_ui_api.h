#pragma once
// <windows.h> and the common controls for the Win32 backend's sources. Include it in place of
// platform/win32/windows_api.h: it also removes the macros that would rename the framework's
// members (SetWindowText, SetDlgItemText, GetDlgItemText, LoadBitmap) and the string table's
// LoadString, which the program's portable sources, never seeing <windows.h>, declare and call
// under their own names.

#include "platform/win32/windows_api.h"

#include <commctrl.h>

#undef SetWindowText
#undef SetDlgItemText
#undef GetDlgItemText
#undef LoadBitmap
#undef LoadString

// The program's own module: its dialog templates, icon, bitmaps and version resource.
inline HINSTANCE ProgramInstance()
{
    return GetModuleHandleW(nullptr);
}
