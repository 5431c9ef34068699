/*
 * Measures the time between ticks and adds it to one accumulator per rate, from which the events
 * fire. A single-shot QTimer drives it: PlanNextTick arms it for the nearest due moment, and Tick
 * works off what has come due and plans again. Since elapsed time is measured rather than assumed,
 * a late wake-up does not make the day, hour, minute and second rates drift. The Interval setters
 * replan at once while the timer is enabled, and SetEnabled starts the counts from zero.
 */
#include "components/TimerA.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint32_t MsPerHour = 3600000;
constexpr std::uint32_t MsPerMinute = 60000;
constexpr std::uint32_t MsPerSecond = 1000;

// Stores value when it lies in [0, limit] and differs from the field; otherwise leaves it.
bool StoreBounded(std::uint32_t& field, std::uint32_t value, std::uint32_t limit) {
    // The result tells the Interval setters whether to plan again; a value out of range is
    // dropped, not clamped.
    if (value > limit || value == field) return false;
    field = value;
    return true;
}

// One period of a fixed rate: the accumulator loses one period before the event fires, so a
// handler that runs a nested event loop cannot see the same period twice.
void WorkOffPeriod(std::uint64_t& accum, std::uint64_t period, TTimerA* sender,
                   const TTimerA::Event& event) {
    if (accum < period) return;
    // With a period of 1000, an accumulator of 2500 keeps 1500. PlanNextTick sees this backlog and
    // plans a further tick for the next event.
    accum -= period;
    if (event) event(sender);
}

// The short rates carry at most one further period, however long the pause was.
void WorkOffShortPeriod(std::uint64_t& accum, std::uint64_t period, TTimerA* sender,
                        const TTimerA::Event& event) {
    if (accum < period) return;
    // At 350 with a period of 100, one event fires now and 100 is kept for one more; 150 keeps its
    // remainder of 50.
    accum = accum >= 2 * period ? period : accum - period;
    if (event) event(sender);
}

}  // namespace

TTimerA::TTimerA(QObject* owner, TickSource& ticks)
    : QObject(owner), InnerTimer(this), Ticks(ticks) {
    InnerTimer.setSingleShot(true);
    // The precise type aims at millisecond accuracy, which the 10 ms and 100 ms rates need.
    InnerTimer.setTimerType(Qt::PreciseTimer);
    connect(&InnerTimer, &QTimer::timeout, this, &TTimerA::Tick);
}

std::uint32_t TTimerA::Days() const {
    return Days_;
}
void TTimerA::SetDays(std::uint32_t value) {
    // Sets only the run-time clock; PlanNextTick does not read its value, so no new plan is
    // needed.
    StoreBounded(Days_, value, MaxDays);
}
std::uint32_t TTimerA::Hours() const {
    return Hours_;
}
void TTimerA::SetHours(std::uint32_t value) {
    StoreBounded(Hours_, value, 23);
}
std::uint32_t TTimerA::Minutes() const {
    return Minutes_;
}
void TTimerA::SetMinutes(std::uint32_t value) {
    StoreBounded(Minutes_, value, 59);
}
std::uint32_t TTimerA::Seconds() const {
    return Seconds_;
}
void TTimerA::SetSeconds(std::uint32_t value) {
    StoreBounded(Seconds_, value, 59);
}
std::uint32_t TTimerA::MiniSeconds() const {
    return MiniSeconds_;
}
void TTimerA::SetMiniSeconds(std::uint32_t value) {
    StoreBounded(MiniSeconds_, value, 999);
}

std::uint32_t TTimerA::InitialDays() const {
    return InitialDays_;
}
void TTimerA::SetInitialDays(std::uint32_t value) {
    StoreBounded(InitialDays_, value, MaxDays);
}
std::uint32_t TTimerA::InitialHours() const {
    return InitialHours_;
}
void TTimerA::SetInitialHours(std::uint32_t value) {
    StoreBounded(InitialHours_, value, 23);
}
std::uint32_t TTimerA::InitialMinutes() const {
    return InitialMinutes_;
}
void TTimerA::SetInitialMinutes(std::uint32_t value) {
    StoreBounded(InitialMinutes_, value, 59);
}
std::uint32_t TTimerA::InitialSeconds() const {
    return InitialSeconds_;
}
void TTimerA::SetInitialSeconds(std::uint32_t value) {
    StoreBounded(InitialSeconds_, value, 59);
}
std::uint32_t TTimerA::InitialMiniSeconds() const {
    return InitialMiniSeconds_;
}
void TTimerA::SetInitialMiniSeconds(std::uint32_t value) {
    StoreBounded(InitialMiniSeconds_, value, 999);
}

std::uint32_t TTimerA::IntervalDays() const {
    return IntervalDays_;
}
// The interval's days are counted apart from its time of day.
void TTimerA::SetIntervalDays(std::uint32_t value) {
    if (StoreBounded(IntervalDays_, value, MaxDays)) PlanNextTick();
}
std::uint32_t TTimerA::IntervalHours() const {
    return IntervalHours_;
}
void TTimerA::SetIntervalHours(std::uint32_t value) {
    if (StoreBounded(IntervalHours_, value, 23)) RecomputeIntervalMs();
}
std::uint32_t TTimerA::IntervalMinutes() const {
    return IntervalMinutes_;
}
void TTimerA::SetIntervalMinutes(std::uint32_t value) {
    if (StoreBounded(IntervalMinutes_, value, 59)) RecomputeIntervalMs();
}
std::uint32_t TTimerA::IntervalSeconds() const {
    return IntervalSeconds_;
}
void TTimerA::SetIntervalSeconds(std::uint32_t value) {
    if (StoreBounded(IntervalSeconds_, value, 59)) RecomputeIntervalMs();
}
std::uint32_t TTimerA::IntervalMiniSeconds() const {
    return IntervalMiniSeconds_;
}
void TTimerA::SetIntervalMiniSeconds(std::uint32_t value) {
    if (StoreBounded(IntervalMiniSeconds_, value, 999)) RecomputeIntervalMs();
}

void TTimerA::RecomputeIntervalMs() {
    // The largest sum, 23:59:59.999, is 86399999 and stays below one day, so whole days can be
    // counted separately; 1 h 30 min gives 5400000.
    IntervalMs = IntervalHours_ * MsPerHour + IntervalMinutes_ * MsPerMinute +
                 IntervalSeconds_ * MsPerSecond + IntervalMiniSeconds_;
    PlanNextTick();
}

bool TTimerA::Enabled() const {
    return Enabled_;
}

void TTimerA::SetEnabled(bool value) {
    if (value == Enabled_) return;
    Enabled_ = value;
    if (value) {
        // Starts from now, so the time spent disabled is not counted. The accumulators must be
        // cleared before PlanNextTick reads them.
        LastTick = Ticks.Now();
        DayAccum = HourAccum = MinuteAccum = SecondAccum = Accum100 = Accum10 = 0;
        IntervalDayCount = 0;
        IntervalAccum = 0;
        PlanNextTick();
    } else {
        InnerTimer.stop();
    }
}

bool TTimerA::RunTimeEnabled() const {
    return RunTimeEnabled_;
}

void TTimerA::SetRunTimeEnabled(bool value) {
    RunTimeEnabled_ = value;
    PlanNextTick();
}

int TTimerA::PlannedWait() const {
    // The whole planned length, not the time remaining; -1 when nothing is planned.
    return InnerTimer.isActive() ? InnerTimer.interval() : -1;
}

// A period whose accumulator has already reached it (a backlog) is worked off one event per
// message, a message every 10 ms.
void TTimerA::PlanNextTick() {
    if (!Enabled_) return;
    std::optional<std::uint64_t> wait;
    auto consider = [&wait](std::uint64_t ms) {
        if (!wait || ms < *wait) wait = ms;
    };
    auto rate = [&consider](const Event& event, std::uint64_t accum, std::uint64_t period) {
        // A rate without a handler asks for no wake-up. With SecondAccum at 400 and Accum100 at
        // 30, the waits are 600 and 70, and the shorter one wins.
        if (event) consider(accum >= period ? BaseInterval : period - accum);
    };
    rate(OnDayTimer, DayAccum, MsPerDay);
    rate(OnHourTimer, HourAccum, MsPerHour);
    rate(OnMinuteTimer, MinuteAccum, MsPerMinute);
    rate(OnSecondTimer, SecondAccum, MsPerSecond);
    rate(On100_MiniSecondTimer, Accum100, 100);
    rate(On10_MiniSecondTimer, Accum10, 10);
    if (OnTimer && (IntervalDays_ != 0 || IntervalMs != 0)) {
        if (IntervalDayCount < IntervalDays_)
            consider(MsPerDay - IntervalAccum);  // the next whole day
        else
            rate(OnTimer, IntervalAccum, IntervalMs);
    }
    if (RunTimeEnabled_) consider(BaseInterval);
    // Nothing to wait for: the timer rests until PlanNextTick is called again.
    if (!wait) {
        InnerTimer.stop();
        return;
    }
    InnerTimer.start(static_cast<int>(std::clamp<std::uint64_t>(*wait, 1, MsPerDay)));
}

void TTimerA::Tick() {
    // The gap is kept locally: a handler may run a nested event loop in which further ticks
    // happen.
    const std::uint32_t now = Ticks.Now();
    const std::uint32_t elapsed = TicksSince(LastTick, now);
    LastTick = now;
    if (elapsed == 0) {
        // The single-shot timer has run out, so it must be armed again even though no time has
        // passed.
        PlanNextTick();
        return;
    }

    // These accumulators get the gap before the first handler runs, so a nested tick finds them
    // complete.
    DayAccum += elapsed;
    HourAccum += elapsed;
    MinuteAccum += elapsed;
    SecondAccum += elapsed;
    Accum100 += elapsed;
    Accum10 += elapsed;

    WorkOffPeriod(DayAccum, MsPerDay, this, OnDayTimer);
    WorkOffPeriod(HourAccum, MsPerHour, this, OnHourTimer);
    WorkOffPeriod(MinuteAccum, MsPerMinute, this, OnMinuteTimer);
    WorkOffPeriod(SecondAccum, MsPerSecond, this, OnSecondTimer);
    WorkOffShortPeriod(Accum100, 100, this, On100_MiniSecondTimer);
    WorkOffShortPeriod(Accum10, 10, this, On10_MiniSecondTimer);

    if (IntervalDays_ != 0 || IntervalMs != 0) {
        IntervalAccum += elapsed;
        if (IntervalAccum >= MsPerDay) {
            ++IntervalDayCount;
            IntervalAccum -= MsPerDay;
        }
        // An interval of 1 day and 6 h is due when IntervalDayCount is 1 and IntervalAccum reaches
        // 21600000. The surplus is carried into the next interval, and both counts are reduced
        // before OnTimer runs, for the same reason as in WorkOffPeriod.
        if (IntervalDayCount >= IntervalDays_ && IntervalAccum >= IntervalMs) {
            IntervalDayCount -= IntervalDays_;
            IntervalAccum -= IntervalMs;
            if (OnTimer) OnTimer(this);
        }
    }

    // Comes after the events, so their handlers read the clock as it stood before this gap.
    if (RunTimeEnabled_) AdvanceRunTimeClock(elapsed);
    PlanNextTick();
}

void TTimerA::AdvanceRunTimeClock(std::uint32_t elapsed) {
    std::uint64_t t = std::uint64_t{Hours_} * MsPerHour + Minutes_ * MsPerMinute +
                      Seconds_ * MsPerSecond + MiniSeconds_;
    std::uint64_t days = Days_;
    if (TimerMode == tmUpCount) {
        t += elapsed;
        if (days >= MaxDays) {
            // The clock stands still at its maximum.
            days = MaxDays;
            t = std::min<std::uint64_t>(t, MsPerDay - 1);
        } else {
            // A gap of more than a day (a suspended machine) carries every whole day.
            days += t / MsPerDay;
            // From 23:59:59.990 a gap of 20 ms gives t = 86400010: one day more and 10 ms.
            t %= MsPerDay;
            if (days > MaxDays) {
                days = MaxDays;
                t = MsPerDay - 1;
            }
        }
    } else {
        // Borrow the days the gap needs; with none left the clock stands still at zero.
        if (t < elapsed && days > 0) {
            // Rounded up to whole days: at 1 day and 5 ms, a gap of 20 ms lacks 15, so one day is
            // borrowed and 23:59:59.985 remains.
            const std::uint64_t needed = (elapsed - t + MsPerDay - 1) / MsPerDay;
            const std::uint64_t borrowed = std::min(needed, days);
            days -= borrowed;
            t += borrowed * MsPerDay;
        }
        t = t > elapsed ? t - elapsed : 0;
    }
    // On each path t is now below one day, so the parts stay within the ranges that the setters
    // enforce.
    Days_ = static_cast<std::uint32_t>(days);
    Hours_ = static_cast<std::uint32_t>(t / MsPerHour);
    Minutes_ = static_cast<std::uint32_t>(t % MsPerHour / MsPerMinute);
    Seconds_ = static_cast<std::uint32_t>(t % MsPerMinute / MsPerSecond);
    MiniSeconds_ = static_cast<std::uint32_t>(t % MsPerSecond);
}
