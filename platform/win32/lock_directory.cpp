/*
 * Names no default directory on this platform: the result is empty.
 */
#include "platform/lock_directory.h"

std::string DefaultLockDirectory()
{
    return {};
}
