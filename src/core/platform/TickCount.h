#pragma once

#include <cstdint>

// A 32-bit millisecond counter that wraps after about 49.7 days. Every time rule of the
// program (reply gap, reply time-out, timer events, round-trip stamps) reads it through this
// seam, so a test can set the counter to any value, wrap included.
using Tick = std::uint32_t;

class TickSource {
public:
    virtual ~TickSource() = default;
    virtual Tick Now() const = 0;
    // Lets the given time pass: the real clock sleeps; a fake one moves on at once, so that a
    // loop that waits for a device under test does not spin and does not take real time.
    virtual void Pause(Tick milliseconds) = 0;
};

// The monotonic clock, in milliseconds, truncated to 32 bits.
TickSource& SystemTicks();
// What SystemTicks() reads: one implementation for each platform, chosen by the build.
Tick MonotonicTickCount();

class FakeTicks : public TickSource {
public:
    explicit FakeTicks(Tick start = 0) : now_(start) {}
    Tick Now() const override { return now_; }
    void Set(Tick value) { now_ = value; }
    void Advance(Tick milliseconds) { now_ += milliseconds; }
    void Pause(Tick milliseconds) override { Advance(milliseconds); }

private:
    Tick now_;
};
