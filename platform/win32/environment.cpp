/*
 * Reads one environment variable through the wide API and returns it as UTF-8; an unset variable
 * and an empty one both give empty text.
 */
#include "platform/environment.h"

#include "platform/win32/windows_api.h"

#include "platform/text.h"

std::string ReadEnvironmentVariable(const char* variable)
{
    const std::wstring name = Utf8ToWide(variable);
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    // The size from the first call counts the terminating null, the length from the second does
    // not. A length that is not below the size means the value grew in between, and the result is
    // then empty.
    value.resize(length < size ? length : 0);
    return WideToUtf8(value);
}
