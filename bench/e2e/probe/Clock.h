#pragma once
#include <cstdint>
#include <ctime>

namespace probe {

// Nanoseconds on CLOCK_MONOTONIC: the clock of the click, the recorder and the stall watch.
inline std::int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline constexpr std::int64_t kMs = 1'000'000;

}  // namespace probe
