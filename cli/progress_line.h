#pragma once
// The line that shows one image going in: the step k/n, the image, a bar of the machine's progress
// and the machine's phase in words.

#include <string>

#include "updater/install_session.h"

inline constexpr int kProgressBarWidth = 30;

// image: the image in work, null when it is not known.
std::wstring FormatProgressLine(const SInstallProgress& progress, const FirmwareImage* image);
