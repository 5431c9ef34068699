#pragma once

#include <cstdint>

// The local time of day, read through a seam so that a test can fix it. The date and the
// milliseconds go with it for the records that need them (the terminal's log file); the
// windows show only hour, minute and second.
struct TimeOfDay {
    int hour = 0;                      // 0-23
    int minute = 0;                    // 0-59
    int second = 0;                    // 0-59 (60 on a leap second where the system reports one)
    int millisecond = 0;               // 0-999
    int year = 0, month = 0, day = 0;  // month and day from 1; all 0 where a test gives none
};

// The time of day `ms` milliseconds after `time`, the date carried over midnight where it has
// one (a time without a date wraps at midnight). A reply's time is its command's plus the round
// trip, so that the two always agree.
TimeOfDay TimeOfDayLater(const TimeOfDay& time, std::uint32_t ms);

class TimeOfDaySource {
public:
    virtual ~TimeOfDaySource() = default;
    virtual TimeOfDay Now() const = 0;
};

// The local clock of the system.
TimeOfDaySource& LocalTimeOfDay();
// What LocalTimeOfDay() reads: one implementation for each platform, chosen by the build.
TimeOfDay SystemTimeOfDay();

class FakeTimeOfDay : public TimeOfDaySource {
public:
    explicit FakeTimeOfDay(TimeOfDay time = {}) : time_(time) {}
    TimeOfDay Now() const override { return time_; }
    void Set(TimeOfDay time) { time_ = time; }

private:
    TimeOfDay time_;
};
