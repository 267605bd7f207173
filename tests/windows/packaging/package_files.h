#pragma once
// What the tests of the packages share: where they find what the package target made (the build
// defines each place relative to the test program's folder, so that the paths hold on whichever
// drive Wine shows the build tree), a file's bytes, and paths in failure messages.

#include <windows.h>

#include <fstream>
#include <iterator>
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

// The whole file, empty when it cannot be read.
inline std::string ReadWholeFile(const std::wstring& path)
{
    std::ifstream stream(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// ASCII text (paths, names) for a failure message.
inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}
