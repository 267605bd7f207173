#pragma once
// CBitmap, a bitmap of the program's resources, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/bitmap.h"
#else
#include "app/qt/bitmap.h"
#endif
