// What the Windows benchmarks time with: the clock in ns, the ns per call of
// a loop, and the median of a series.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace kevra::bench {

inline double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
}

template <class F>
double NsPerCall(int calls, F call) {
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) call();
    return (Now() - t0) / calls;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace kevra::bench
