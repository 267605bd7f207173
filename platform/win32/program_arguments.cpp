#include "platform/program_arguments.h"

#include "platform/win32/windows_api.h"
#include <shellapi.h>

// argv holds the arguments in the ANSI code page, which may not have their characters.
std::vector<std::wstring> ReadProgramArguments(int, char**)
{
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int index = 1; index < count; ++index) {
        arguments.emplace_back(words[index]);
    }
    LocalFree(words);
    return arguments;
}
