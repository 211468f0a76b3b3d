// What every benchmark prints its figures with: the median of its runs and
// " MISSED" beside a goal it missed.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

inline const char *verdict(bool met)
{
    return met ? "" : " MISSED";
}

// The upper median; 0 for no runs.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace bench
