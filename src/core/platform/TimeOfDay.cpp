/*
 * Adds a span of milliseconds to a time of day by the calendar, and gives out one shared clock
 * that reads SystemTimeOfDay.
 */
#include "platform/TimeOfDay.h"

#include <algorithm>

namespace {

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Any other month would index outside the table.
    if (month < 1 || month > 12) return 31;
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

class LocalClock : public TimeOfDaySource {
public:
    TimeOfDay Now() const override { return SystemTimeOfDay(); }
};

}  // namespace

TimeOfDaySource& LocalTimeOfDay() {
    static LocalClock clock;
    return clock;
}

TimeOfDay TimeOfDayLater(const TimeOfDay& time, std::uint32_t ms) {
    constexpr std::int64_t DayMs = 24LL * 3600 * 1000;
    // A leap second counts as the second before it.
    const std::int64_t of =
        ((time.hour * 60LL + time.minute) * 60 + std::min(time.second, 59)) * 1000 + time.millisecond;
    std::int64_t total = of + ms;
    TimeOfDay later = time;
    // One day a round, so that each month's length is met in turn; 2^32 ms is under 50 days, so at
    // most 50 rounds. 31 December 23:59:59.900 plus 200 ms is 86400100: one round leaves 100, that
    // is 1 January 00:00:00.100.
    for (; total >= DayMs; total -= DayMs) {
        // The loop's subtraction still runs here.
        if (later.year == 0) continue;  // no date to carry
        if (++later.day > DaysInMonth(later.year, later.month)) {
            later.day = 1;
            if (++later.month > 12) {
                later.month = 1;
                ++later.year;
            }
        }
    }
    later.millisecond = static_cast<int>(total % 1000);
    total /= 1000;
    later.second = static_cast<int>(total % 60);
    total /= 60;
    later.minute = static_cast<int>(total % 60);
    later.hour = static_cast<int>(total / 60);
    return later;
}
