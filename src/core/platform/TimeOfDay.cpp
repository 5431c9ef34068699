/*
 * Gives out one shared clock, built on the first call, that takes each reading from
 * SystemTimeOfDay.
 */
#include "platform/TimeOfDay.h"

namespace {

class LocalClock : public TimeOfDaySource {
public:
    TimeOfDay Now() const override { return SystemTimeOfDay(); }
};

}  // namespace

TimeOfDaySource& LocalTimeOfDay() {
    static LocalClock clock;
    return clock;
}
