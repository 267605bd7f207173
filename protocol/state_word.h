#pragma once
// The fields of the machine's state word, the first word of its status pair.

#include <cstdint>

// Fields of the machine's state word; 0xFFFFFFFF is no state.
inline constexpr std::uint32_t kStateModeMask = 0xF0000000;
inline constexpr std::uint32_t kStatePhaseMask = 0x0F000000;
inline constexpr std::uint32_t kStateProgressMask = 0x00FF0000;
inline constexpr std::uint32_t kStateUnitMask = 0x0000FF00;
inline constexpr std::uint32_t kModeNormal = 0;
inline constexpr std::uint32_t kModeUpdate = 8;
inline constexpr std::uint32_t kPhaseIdle = 0;
inline constexpr std::uint32_t kPhaseReady = 1;
inline constexpr std::uint32_t kPhaseWritten = 6;

inline std::uint32_t StateMode(std::uint32_t state) { return state >> 28; }
inline std::uint32_t StatePhase(std::uint32_t state) { return (state >> 24) & 0xF; }
inline std::uint32_t StateProgress(std::uint32_t state) { return (state >> 16) & 0xFF; }
inline std::uint32_t StateUnit(std::uint32_t state) { return (state >> 8) & 0xFF; }
