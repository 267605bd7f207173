#pragma once
// Device-change notices go to a target named by a 32-bit handle (the Qt program's window, a test's
// receiver). 0 names no target.

#include <cstdint>

using NoticeTarget = std::uint32_t;
