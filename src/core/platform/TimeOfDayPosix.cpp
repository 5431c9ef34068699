#include <time.h>

#include "platform/TimeOfDay.h"

TimeOfDay SystemTimeOfDay() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) == nullptr) return {};
    return {local.tm_hour, local.tm_min, local.tm_sec};
}
