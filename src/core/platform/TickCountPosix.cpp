#include <chrono>

#include "platform/TickCount.h"

// The standard library's steady clock is CLOCK_MONOTONIC here, the clock the simulator stamps
// its wire log with.
Tick MonotonicTickCount() {
    auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count();
    return static_cast<Tick>(ms);
}
