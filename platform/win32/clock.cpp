#include "platform/clock_source.h"

#include <windows.h>

std::uint32_t CSystemClock::GetTickCount()
{
    return ::GetTickCount();
}
