/*
 * Gives the milliseconds since the system started, cut to 32 bits, so the count wraps to 0 about
 * every 49.7 days.
 */
#include "platform/win32/windows_api.h"

#include "platform/clock.h"

std::uint32_t CSystemClock::GetTickCount()
{
    return static_cast<std::uint32_t>(::GetTickCount64());
}
