/*
 * Takes one reading of the real-time clock and splits it into local date and time fields.
 */
#include <time.h>

#include "platform/TimeOfDay.h"

TimeOfDay SystemTimeOfDay() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return {};
    // Nanoseconds are cut down to whole milliseconds: 999999999 gives 999.
    return {local.tm_hour,        local.tm_min,
            local.tm_sec,         static_cast<int>(now.tv_nsec / 1000000),
            local.tm_year + 1900, local.tm_mon + 1,
            local.tm_mday};
}
