#pragma once
// CPropertyPage, one page of a property sheet, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/property_page.h"
#else
#include "app/qt/property_page.h"
#endif
