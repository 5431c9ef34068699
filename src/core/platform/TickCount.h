#pragma once

#include <cstdint>

// A 32-bit millisecond counter that wraps after about 49.7 days. Every time rule of the
// program (reply gap, reply time-out, timer events, round-trip stamps) reads it through this
// seam, so a test can set the counter to any value, wrap included.
using Tick = std::uint32_t;

// Ticks wrap, so they are compared only through these few functions, never with < or a bare
// difference.

// The milliseconds from `start` to `now`, taken modulo 2^32: the true gap across a wrap of the
// counter, for gaps below 49.7 days.
constexpr Tick TicksSince(Tick start, Tick now) {
    return now - start;
}

// The signed milliseconds from `now` until `deadline`, negative once it has passed; for ticks
// less than 24.8 days apart.
constexpr std::int32_t TicksUntil(Tick deadline, Tick now) {
    return static_cast<std::int32_t>(deadline - now);
}

// Whether `tick` comes before `other`, for ticks less than 24.8 days apart.
constexpr bool TickBefore(Tick tick, Tick other) {
    return TicksUntil(tick, other) < 0;
}

// How long an interval that began at `start` has run at `now`, by the rule of the serial
// component's time limits: a count below the start means the counter has wrapped since, and
// the interval starts again at `now` (the start moves there) rather than jump.
constexpr Tick RunningTime(Tick& start, Tick now) {
    if (now < start) start = now;
    return TicksSince(start, now);
}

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
