#include "platform/terminal.h"

#include "platform/win32/windows_api.h"

// A console that takes the escape sequences that draw a line again (Windows 10 and later).
bool IsStandardOutputTerminal()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(output, &mode) && SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
