#pragma once
// CPropertySheet, a property sheet in wizard mode, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/property_sheet.h"
#else
#include "app/qt/property_sheet.h"
#endif
