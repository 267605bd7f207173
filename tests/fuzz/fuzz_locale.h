#pragma once
// The locales a machine's texts are read in, one chosen by a byte of the input: C, C.UTF-8 and the
// two Japanese ones (EUC-JP and UTF-8). Set with CThreadLocale; one that is not installed leaves
// the thread in C.

#include <cstdint>
#include <iterator>

inline constexpr const char* kFuzzLocales[] = {"C", "C.UTF-8", "ja_JP.eucJP", "ja_JP.UTF-8"};

inline const char* FuzzLocale(std::uint8_t choice)
{
    return kFuzzLocales[choice % std::size(kFuzzLocales)];
}
