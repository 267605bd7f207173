#pragma once
// The line that shows one image going in: the step k/n, the image, a bar of the machine's progress
// and the machine's phase in words.

#include <cstdint>
#include <string>

#include "updater/install_session.h"

inline constexpr int kProgressBarWidth = 30;

// The machine's progress with the image in percent; 0 without a state word or outside update mode.
int ProgressPercent(std::uint32_t state);
// image: the image in work, null when it is not known.
std::wstring FormatProgressLine(const SInstallProgress& progress, const FirmwareImage* image);
