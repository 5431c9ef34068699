/*
 * Serves the local wall-clock time through one shared object.
 */
#include "platform/TimeOfDay.h"

#include <QTime>

namespace {

class LocalClock : public TimeOfDaySource {
public:
    TimeOfDay Now() const override {
        // Read once, so that all three fields belong to the same instant.
        const QTime now = QTime::currentTime();
        return {now.hour(), now.minute(), now.second()};
    }
};

}  // namespace

TimeOfDaySource& LocalTimeOfDay() {
    static LocalClock clock;
    return clock;
}
