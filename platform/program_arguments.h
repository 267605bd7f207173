#pragma once
// The program's arguments, without its own name, as the user gave them: on POSIX systems the
// bytes of argv decoded in the thread's locale (set it first), on Windows the wide command line
// itself, whatever the code page.

#include <string>
#include <vector>

std::vector<std::wstring> ReadProgramArguments(int argc, char** argv);
