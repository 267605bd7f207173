#pragma once
// <windows.h> for the Windows backends. Include it before any other Windows header.
//
// The program's own tick count and sleep (platform/clock.h), which tests replace, carry the names
// of the system's GetTickCount and Sleep; the system's two are hidden here. The backends read the
// system's count through GetTickCount64, whose low 32 bits are GetTickCount, and sleep with SleepEx.

#define GetTickCount TrvHiddenSystemGetTickCount
#define Sleep TrvHiddenSystemSleep
#include <windows.h>
#undef GetTickCount
#undef Sleep
