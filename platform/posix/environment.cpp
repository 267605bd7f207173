/*
 * Reads an environment variable; an unset one comes back as an empty string, just like one set to
 * nothing.
 */
#include "platform/environment.h"

#include <cstdlib>

std::string ReadEnvironmentVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? value : std::string();
}
