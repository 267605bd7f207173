#pragma once
// CComboBox, a drop-down list of a dialog, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/combo_box.h"
#else
#include "app/qt/combo_box.h"
#endif
