#pragma once

// The local time of day, read through a seam so that a test can fix it.
struct TimeOfDay {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59 (60 on a leap second where the system reports one)
};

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
