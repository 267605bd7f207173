/*
 * Looks up strerror's text for an error number, or for the calling thread's errno.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

std::string SystemErrorText(unsigned long error)
{
    return std::strerror(static_cast<int>(error));
}

std::string LastSystemErrorText()
{
    return SystemErrorText(static_cast<unsigned long>(errno));
}
