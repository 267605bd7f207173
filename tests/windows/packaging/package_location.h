#pragma once
// Where the tests find what the package target made: the build defines each place relative to the
// test program's folder, so that the paths hold on whichever drive Wine shows the build tree.

#include <windows.h>

#include <string>

inline std::wstring PathBesideTestProgram(const wchar_t* relativePath)
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring joined(program, length);
    joined.erase(joined.find_last_of(L'\\') + 1);
    joined += relativePath;
    wchar_t full[MAX_PATH];
    const DWORD fullLength = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    return fullLength > 0 && fullLength < MAX_PATH ? std::wstring(full, fullLength) : joined;
}
