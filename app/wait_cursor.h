#pragma once
// CWaitCursor, the wait cursor while an object lives, on the toolkit of the build: the
// Win32 API on Windows, Qt elsewhere. Both declare the same members for the program's classes.
#ifdef _WIN32
#include "app/win32/wait_cursor.h"
#else
#include "app/qt/wait_cursor.h"
#endif
