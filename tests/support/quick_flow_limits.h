#pragma once
// Install flow limits for tests that run whole installs: a failed hand-over tried again soon, and an
// image given 3 s to arrive whatever its size, so that a lost one is seen in a test's time.

#include "updater/install_flow.h"

inline constexpr SFlowLimits kQuickFlowLimits{300, 3000, 1u << 30};
