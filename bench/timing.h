// The median wall time of a number of runs, shared by the C++ benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

template <class F>
double median_seconds(int runs, F f) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
