#pragma once
// The Win32 handle types the backend's headers name, declared as <windows.h> declares them (with
// STRICT, mingw-w64's default), so that the program's portable sources, which include these headers,
// never see <windows.h> and its macros. The declarations agree with it when both are seen.

struct HWND__;
typedef struct HWND__* HWND;
struct HBITMAP__;
typedef struct HBITMAP__* HBITMAP;
struct HICON__;
typedef struct HICON__* HCURSOR;
