/*
 * Asks isatty whether the standard output descriptor is a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool IsStandardOutputTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}
