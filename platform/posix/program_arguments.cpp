/*
 * Converts the command line to wide strings, leaving out argv[0], so element 0 is the first
 * argument after the program name.
 */
#include "platform/program_arguments.h"

#include <cstring>

#include "platform/text.h"

std::vector<std::wstring> ReadProgramArguments(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(AnsiToWide(argv[index], std::strlen(argv[index])));
    }
    return arguments;
}
