#pragma once
// The table install --all ends with: a row per machine with its queue, its versions before and
// after, and the outcome; the columns lined up for the terminal, wide characters taking two.

#include <string>
#include <vector>

#include "cli/machine_run.h"

// Every line ends with a line feed.
std::wstring FormatSummaryTable(const std::vector<SMachineRun>& runs);
