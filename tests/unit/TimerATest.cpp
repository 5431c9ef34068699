/*
 * Drives a TTimerA by hand on a fake tick count and checks which events fire, how its clock moves
 * and how long it plans to sleep. The fixture's handlers append event names to a list; Step clears
 * that list, advances the ticks and runs one message, so a test compares one message's events in
 * their order. Table tests build a fresh timer per case on the shared ticks, which works because
 * enabling takes the current count as the start. The last test leaves the fake ticks and lets the
 * Qt event loop run a default-constructed timer.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "components/TimerA.h"

namespace {

using Events = std::vector<std::string>;

// A stopped timer on a fake tick; every event appends its name to Fired.
class TimerATest : public testing::Test {
protected:
    FakeTicks ticks{0};
    // Must stay declared after ticks: members are initialised in declaration order, and this
    // initialiser uses ticks.
    TTimerA timer{nullptr, ticks};
    Events fired;

    // The handlers stay in place unless a test replaces one. The interval is one second by
    // default, so a test that passes a second of ticks also gets "interval" unless it sets
    // IntervalSeconds to 0.
    void SetUp() override {
        timer.OnDayTimer = [this](TTimerA* sender) { Record(sender, "day"); };
        timer.OnHourTimer = [this](TTimerA* sender) { Record(sender, "hour"); };
        timer.OnMinuteTimer = [this](TTimerA* sender) { Record(sender, "minute"); };
        timer.OnSecondTimer = [this](TTimerA* sender) { Record(sender, "second"); };
        timer.On100_MiniSecondTimer = [this](TTimerA* sender) { Record(sender, "100ms"); };
        timer.On10_MiniSecondTimer = [this](TTimerA* sender) { Record(sender, "10ms"); };
        timer.OnTimer = [this](TTimerA* sender) { Record(sender, "interval"); };
    }

    void Record(TTimerA* sender, const char* name) {
        EXPECT_EQ(sender, &timer);
        fired.push_back(name);
    }

    // Moves the clock on and runs one message of the inner timer; returns what fired.
    Events Step(std::uint32_t milliseconds) {
        // Clearing first keeps events of an earlier message out of the result. Step(0) is valid
        // too: it runs a message with no time passed.
        fired.clear();
        ticks.Advance(milliseconds);
        timer.Tick();
        return fired;
    }

    // The setters ignore values out of range, so a wrong argument here would silently leave the
    // old field in place.
    void SetClock(std::uint32_t days, std::uint32_t hours, std::uint32_t minutes,
                  std::uint32_t seconds, std::uint32_t ms) {
        timer.SetDays(days);
        timer.SetHours(hours);
        timer.SetMinutes(minutes);
        timer.SetSeconds(seconds);
        timer.SetMiniSeconds(ms);
    }

    // The order, days down to milliseconds, must match the literal vectors the tests compare with.
    std::vector<std::uint32_t> Clock() const {
        return {timer.Days(), timer.Hours(), timer.Minutes(), timer.Seconds(), timer.MiniSeconds()};
    }
};

TEST_F(TimerATest, SettersKeepTheirRangesAndIgnoreEverythingElse) {
    struct Property {
        const char* name;
        void (TTimerA::*set)(std::uint32_t);
        std::uint32_t (TTimerA::*get)() const;
        // IntervalSeconds alone starts at 1, which gives the default interval of one second.
        std::uint32_t initial, limit;
    };
    const std::vector<Property> properties = {
        {"Days", &TTimerA::SetDays, &TTimerA::Days, 0, 2000000000},
        {"Hours", &TTimerA::SetHours, &TTimerA::Hours, 0, 23},
        {"Minutes", &TTimerA::SetMinutes, &TTimerA::Minutes, 0, 59},
        {"Seconds", &TTimerA::SetSeconds, &TTimerA::Seconds, 0, 59},
        {"MiniSeconds", &TTimerA::SetMiniSeconds, &TTimerA::MiniSeconds, 0, 999},
        {"InitialDays", &TTimerA::SetInitialDays, &TTimerA::InitialDays, 0, 2000000000},
        {"InitialHours", &TTimerA::SetInitialHours, &TTimerA::InitialHours, 0, 23},
        {"InitialMinutes", &TTimerA::SetInitialMinutes, &TTimerA::InitialMinutes, 0, 59},
        {"InitialSeconds", &TTimerA::SetInitialSeconds, &TTimerA::InitialSeconds, 0, 59},
        {"InitialMiniSeconds", &TTimerA::SetInitialMiniSeconds, &TTimerA::InitialMiniSeconds, 0,
         999},
        {"IntervalDays", &TTimerA::SetIntervalDays, &TTimerA::IntervalDays, 0, 2000000000},
        {"IntervalHours", &TTimerA::SetIntervalHours, &TTimerA::IntervalHours, 0, 23},
        {"IntervalMinutes", &TTimerA::SetIntervalMinutes, &TTimerA::IntervalMinutes, 0, 59},
        {"IntervalSeconds", &TTimerA::SetIntervalSeconds, &TTimerA::IntervalSeconds, 1, 59},
        {"IntervalMiniSeconds", &TTimerA::SetIntervalMiniSeconds, &TTimerA::IntervalMiniSeconds, 0,
         999},
    };
    // Each property goes through the same four checks. For Hours: starts at 0, takes 23, ignores
    // 24 and so still reads 23, then takes 0. The largest limit, 2000000000, plus 1 still fits in
    // 32 bits, so the value past the limit does not wrap.
    for (const Property& p : properties) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ((timer.*p.get)(), p.initial);
        (timer.*p.set)(p.limit);
        EXPECT_EQ((timer.*p.get)(), p.limit);
        (timer.*p.set)(p.limit + 1);
        EXPECT_EQ((timer.*p.get)(), p.limit) << "a value out of range leaves the old one";
        (timer.*p.set)(0);
        EXPECT_EQ((timer.*p.get)(), 0u);
    }
    // Setting the properties must not start the timer or its clock as a side effect.
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(timer.RunTimeEnabled());
    EXPECT_EQ(timer.TimerMode, tmUpCount);
}

// Enabling starts from the tick count of that moment with empty accumulators; enabling again
// while running changes nothing, while stopping and starting clears them.
TEST_F(TimerATest, EnablingStartsTheAccumulatorsFromNow) {
    // A start away from 0 shows that the count at enabling is the base: measured from 0, the first
    // step would see 5005 ms and fire events.
    ticks.Set(5000);
    timer.SetEnabled(true);
    EXPECT_EQ(Step(5), Events{});
    timer.SetEnabled(true);
    // 5 + 5 = 10 ms completes the period only if the second enabling left the first 5 ms in place.
    EXPECT_EQ(Step(5), Events{"10ms"});

    EXPECT_EQ(Step(5), Events{});
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(true);
    EXPECT_EQ(Step(5), Events{}) << "the 5 ms before the restart are forgotten";
    EXPECT_EQ(Step(5), Events{"10ms"});
}

TEST_F(TimerATest, PausesAreCarriedByTheirRules) {
    timer.SetIntervalSeconds(0);  // keep the interval event out of this test
    timer.SetEnabled(true);
    EXPECT_EQ(Step(0), Events{}) << "two messages within one millisecond do nothing";

    // After a pause of 250 ms the short rates fire once and carry one period at most.
    EXPECT_EQ(Step(250), (Events{"100ms", "10ms"}));
    // The 250 ms step left 100 ms and 10 ms carried. One more millisecond makes 101 and 11, so
    // both fire and leave 1; the next makes 2, which fires nothing.
    EXPECT_EQ(Step(1), (Events{"100ms", "10ms"}));
    EXPECT_EQ(Step(1), Events{});
    // The second has gathered every millisecond: 252 so far.
    EXPECT_EQ(Step(747), (Events{"100ms", "10ms"}));
    // 252 + 747 + 1 = 1000 completes the second. The short rates fire here on the period carried
    // over from the 747 ms step.
    EXPECT_EQ(Step(1), (Events{"second", "100ms", "10ms"}));

    // A backlog of whole seconds is worked off one event per message.
    EXPECT_EQ(Step(3500), (Events{"second", "100ms", "10ms"}));
    // The second goes 3500, fires and keeps 2500; 2501 keeps 1501; 1502 keeps 502; 503 is too
    // little. The short rates have used up their one carried period after this step, so the second
    // then fires alone.
    EXPECT_EQ(Step(1), (Events{"second", "100ms", "10ms"}));
    EXPECT_EQ(Step(1), Events{"second"});
    EXPECT_EQ(Step(1), Events{});
}

TEST_F(TimerATest, OneMessageFiresEachKindOnceInItsOrderBeforeTheClockMoves) {
    timer.SetRunTimeEnabled(true);
    // 99 is a value Seconds() cannot return, so a handler that was not called would show up in the
    // check below.
    std::uint32_t secondsSeenByHandler = 99;
    timer.OnTimer = [&](TTimerA*) {
        // This handler replaces the fixture's, so it has to add the name itself for the order
        // check.
        fired.push_back("interval");
        secondsSeenByHandler = timer.Seconds();
    };
    timer.SetEnabled(true);
    EXPECT_EQ(Step(TTimerA::MsPerDay + 1000),
              (Events{"day", "hour", "minute", "second", "100ms", "10ms", "interval"}));
    // The handler still reads 0 although 1000 ms beyond the day have passed: the clock is moved
    // after the events, and reads one day and one second once the message is done.
    EXPECT_EQ(secondsSeenByHandler, 0u);
    EXPECT_EQ(Clock(), (std::vector<std::uint32_t>{1, 0, 0, 1, 0}));
}

TEST_F(TimerATest, TheTickCounterWrapsWithoutLosingTime) {
    ticks.Set(4294967290u);
    timer.SetRunTimeEnabled(true);
    timer.SetEnabled(true);
    // From 4294967290 there are 6 ms to the wrap at 2^32 and 4 more after it, 10 in all, which is
    // what both the event and the clock must show.
    ticks.Set(4);
    fired.clear();
    timer.Tick();
    EXPECT_EQ(fired, Events{"10ms"});
    EXPECT_EQ(timer.MiniSeconds(), 10u);
}

TEST_F(TimerATest, IntervalEventFollowsItsDaysAndTimeOfDay) {
    struct Case {
        const char* name;
        std::uint32_t days, hours, seconds, ms;
        std::vector<std::uint32_t> steps;  // the interval fires at the last step only
    };
    const std::vector<Case> cases = {
        {"defaults: once a second", 0, 0, 1, 0, {999, 1}},
        {"an hour", 0, 1, 0, 0, {3599999, 1}},
        {"a day and a half second", 1, 0, 0, 500, {TTimerA::MsPerDay, 499, 1}},
        {"whole days", 2, 0, 0, 0, {TTimerA::MsPerDay, TTimerA::MsPerDay - 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTimerA interval(nullptr, ticks);
        interval.SetIntervalDays(c.days);
        interval.SetIntervalHours(c.hours);
        // Needed even when the case has 0 seconds: the default of 1 would otherwise make the hour
        // an hour and one second.
        interval.SetIntervalSeconds(c.seconds);
        interval.SetIntervalMiniSeconds(c.ms);
        int count = 0;
        interval.OnTimer = [&count](TTimerA*) { ++count; };
        interval.SetEnabled(true);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            ticks.Advance(c.steps[i]);
            interval.Tick();
            // The step before the last ends one millisecond short, so firing early fails as well
            // as firing late. For the day and a half second, MsPerDay + 499 must give nothing and
            // the next millisecond the event.
            EXPECT_EQ(count, i + 1 == c.steps.size() ? 1 : 0) << "step " << i;
        }
    }

    // With every interval property 0 the event never fires.
    timer.SetIntervalSeconds(0);
    timer.SetEnabled(true);
    // The other events do fire at these gaps and are passed over; a period of 0 must not be taken
    // as due at each message.
    for (std::uint32_t gap : {1000u, 10u, TTimerA::MsPerDay, 1000u})
        for (const std::string& name : Step(gap)) EXPECT_NE(name, "interval");
}

TEST_F(TimerATest, RunTimeClockCountsUpAndDownToItsStops) {
    struct Case {
        const char* name;
        TTimerMode mode;
        std::vector<std::uint32_t> start;
        std::uint32_t elapsed;
        std::vector<std::uint32_t> end;
    };
    const std::uint32_t maxDays = TTimerA::MaxDays;
    // Going up, 23:59:59.990 plus 20 ms is 0:00:00.010 of the next day; on the last day the clock
    // holds at 23:59:59.999 instead. Going down, 3 days less a day and 1 ms is 1 day 23:59:59.999,
    // and the clock stops at zero rather than wrapping.
    const std::vector<Case> cases = {
        {"up over midnight", tmUpCount, {0, 23, 59, 59, 990}, 20, {1, 0, 0, 0, 10}},
        {"up within a minute", tmUpCount, {0, 0, 0, 59, 999}, 1, {0, 0, 1, 0, 0}},
        {"up onto the last day",
         tmUpCount,
         {maxDays - 1, 23, 59, 59, 990},
         20,
         {maxDays, 0, 0, 0, 10}},
        {"up held at the maximum",
         tmUpCount,
         {maxDays, 23, 59, 59, 990},
         20,
         {maxDays, 23, 59, 59, 999}},
        {"up stays at the maximum",
         tmUpCount,
         {maxDays, 23, 59, 59, 999},
         10,
         {maxDays, 23, 59, 59, 999}},
        {"up over a pause of days",
         tmUpCount,
         {0, 0, 0, 0, 0},
         3 * TTimerA::MsPerDay + 5,
         {3, 0, 0, 0, 5}},
        {"down over midnight", tmDownCount, {1, 0, 0, 0, 5}, 10, {0, 23, 59, 59, 995}},
        {"down to zero", tmDownCount, {0, 0, 0, 0, 5}, 10, {0, 0, 0, 0, 0}},
        {"down to exactly zero", tmDownCount, {0, 0, 0, 0, 10}, 10, {0, 0, 0, 0, 0}},
        {"down stays at zero", tmDownCount, {0, 0, 0, 0, 0}, 10, {0, 0, 0, 0, 0}},
        {"down over a pause of days",
         tmDownCount,
         {3, 0, 0, 0, 0},
         TTimerA::MsPerDay + 1,
         {1, 23, 59, 59, 999}},
        {"down past zero after days",
         tmDownCount,
         {1, 0, 0, 0, 0},
         2 * TTimerA::MsPerDay,
         {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTimerA clock(nullptr, ticks);
        clock.SetDays(c.start[0]);
        clock.SetHours(c.start[1]);
        clock.SetMinutes(c.start[2]);
        clock.SetSeconds(c.start[3]);
        clock.SetMiniSeconds(c.start[4]);
        clock.TimerMode = c.mode;
        clock.SetRunTimeEnabled(true);
        clock.SetEnabled(true);
        ticks.Advance(c.elapsed);
        // The whole elapsed time arrives in one message, so carries through several units and
        // pauses of days must be worked out at once.
        clock.Tick();
        EXPECT_EQ((std::vector<std::uint32_t>{clock.Days(), clock.Hours(), clock.Minutes(),
                                              clock.Seconds(), clock.MiniSeconds()}),
                  c.end);
    }

    // The clock only moves while it runs, and keeps its value across a stop and a start.
    SetClock(0, 1, 2, 3, 4);
    timer.SetEnabled(true);
    // The timer is enabled but its run-time clock is not, so this second must neither show now nor
    // be added later.
    Step(1000);
    EXPECT_EQ(Clock(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    timer.SetRunTimeEnabled(true);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    Step(1000);
    EXPECT_EQ(Clock(), (std::vector<std::uint32_t>{0, 1, 2, 4, 4}));
}

// A handler that runs a nested event loop may see further messages of the inner timer; the
// time of each message is counted once.
TEST_F(TimerATest, NestedMessagesInsideAHandlerCountTimeOnce) {
    timer.SetRunTimeEnabled(true);
    int seconds = 0;
    timer.OnSecondTimer = [&](TTimerA*) {
        // Just the first call nests; later calls only count.
        if (++seconds > 1) return;
        ticks.Advance(10);
        timer.Tick();
    };
    timer.SetEnabled(true);
    Step(1000);
    EXPECT_EQ(seconds, 1);
    // The outer 1000 ms and the nested 10 ms add up to 1.010 s. The nested message must not find
    // the second still due, or the count would be 2.
    EXPECT_EQ(Clock(), (std::vector<std::uint32_t>{0, 0, 0, 1, 10}));
    // The nested 10 ms already count towards the next second: 10 + 989 = 999 is one short, and the
    // following millisecond completes it.
    Step(989);
    EXPECT_EQ(seconds, 1);
    Step(1);
    EXPECT_EQ(seconds, 2);
}

// The inner timer sleeps until the next event that has a handler falls due: a user of the
// second alone is woken once a second, not every 10 ms.
TEST(TimerAPlanning, WakesOnlyWhenAnEventWithAHandlerFallsDue) {
    FakeTicks ticks{0};
    TTimerA timer(nullptr, ticks);
    timer.SetIntervalSeconds(0);
    timer.SetEnabled(true);
    EXPECT_EQ(timer.PlannedWait(), -1) << "no handler, no wake-up";
    timer.OnSecondTimer = [](TTimerA*) {};
    // A handler set while the timer runs changes the plan at once, without a message in between.
    EXPECT_EQ(timer.PlannedWait(), 1000);
    ticks.Advance(400);
    timer.Tick();
    EXPECT_EQ(timer.PlannedWait(), 600);
    timer.OnMinuteTimer = [](TTimerA*) {};
    EXPECT_EQ(timer.PlannedWait(), 600) << "the second still comes first";
    timer.SetRunTimeEnabled(true);
    EXPECT_EQ(timer.PlannedWait(), 10) << "a counting clock is kept current";
    timer.SetRunTimeEnabled(false);
    // 400 + 3600 = 4000 ms: this message fires one second and leaves 3000 due, hence the short
    // wait instead of a full second.
    ticks.Advance(3600);
    timer.Tick();
    EXPECT_EQ(timer.PlannedWait(), 10) << "a backlog of seconds is worked off one a message";
    timer.SetEnabled(false);
    EXPECT_EQ(timer.PlannedWait(), -1);

    TTimerA daily(nullptr, ticks);
    daily.SetIntervalDays(1);
    // Clears the default second, so that the interval is exactly one day.
    daily.SetIntervalSeconds(0);
    int days = 0;
    daily.OnTimer = [&days](TTimerA*) { ++days; };
    daily.SetEnabled(true);
    EXPECT_EQ(daily.PlannedWait(), static_cast<int>(TTimerA::MsPerDay));
    ticks.Advance(TTimerA::MsPerDay);
    daily.Tick();
    EXPECT_EQ(days, 1);
    // The day was met exactly and nothing is carried over, so the full wait starts again.
    EXPECT_EQ(daily.PlannedWait(), static_cast<int>(TTimerA::MsPerDay));
}

// The inner window timer drives the component on the real clock.
TEST(TimerAOnTheSystemClock, EnabledTimerFiresItsEvents) {
    TTimerA timer;
    int tenMs = 0;
    timer.On10_MiniSecondTimer = [&tenMs](TTimerA*) { ++tenMs; };
    timer.SetEnabled(true);
    // qWaitFor processes Qt events while it waits, which lets the inner timer run. It returns at
    // the third event; the 10 s limit only leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&tenMs] { return tenMs >= 3; }, 10000));
    // The handler refers to tenMs, which is declared after the timer and so is destroyed before
    // it; stopping here ends the calls first.
    timer.SetEnabled(false);
}

}  // namespace
