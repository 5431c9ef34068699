/*
 * Takes the local date and time, milliseconds included, from one GetLocalTime call.
 */
#include <windows.h>

#include "platform/TimeOfDay.h"

TimeOfDay SystemTimeOfDay() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wHour, local.wMinute, local.wSecond, local.wMilliseconds,
            local.wYear, local.wMonth,  local.wDay};
}
