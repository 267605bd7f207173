#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The sample below which the fraction of all samples lies (nearest rank); the samples must not be
// empty.
inline double Percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}
