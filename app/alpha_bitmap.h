#pragma once
// CAlphaBitmap, the logo whose background takes the dialog face colour, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/alpha_bitmap.h"
#else
#include "app/qt/alpha_bitmap.h"
#endif
