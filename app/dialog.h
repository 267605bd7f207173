#pragma once
// CDialog, a modal dialog built from one of the program's dialog templates, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/dialog.h"
#else
#include "app/qt/dialog.h"
#endif
