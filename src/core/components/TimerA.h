#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "platform/TickCount.h"

enum TTimerMode { tmUpCount, tmDownCount };

// Raises events every 10 ms, 100 ms, second, minute, hour and day and at a settable interval,
// measured by the tick counter rather than by counting timer messages, and keeps an optional
// run-time clock counting up or down. Its one window timer wakes only when an event that has a
// handler falls due (every 10 ms while the run-time clock counts, so that it stays current):
// a user of the second alone costs one wake-up a second.
class TTimerA : public QObject {
    Q_OBJECT
public:
    explicit TTimerA(QObject* owner = nullptr, TickSource& ticks = SystemTicks());

    // An event's handler. Assigning or clearing one lets the timer plan its next wake-up afresh.
    class Event {
    public:
        using Handler = std::function<void(TTimerA* Sender)>;
        explicit Event(TTimerA& owner) : owner_(owner) {}
        Event(const Event&) = delete;
        Event& operator=(Handler handler) {
            handler_ = std::move(handler);
            owner_.PlanNextTick();
            return *this;
        }
        explicit operator bool() const { return static_cast<bool>(handler_); }
        void operator()(TTimerA* sender) const { handler_(sender); }

    private:
        TTimerA& owner_;
        Handler handler_;
    };

    std::uint32_t Days() const;
    void SetDays(std::uint32_t value);
    std::uint32_t Hours() const;
    void SetHours(std::uint32_t value);
    std::uint32_t Minutes() const;
    void SetMinutes(std::uint32_t value);
    std::uint32_t Seconds() const;
    void SetSeconds(std::uint32_t value);
    std::uint32_t MiniSeconds() const;
    void SetMiniSeconds(std::uint32_t value);
    std::uint32_t InitialDays() const;
    void SetInitialDays(std::uint32_t value);
    std::uint32_t InitialHours() const;
    void SetInitialHours(std::uint32_t value);
    std::uint32_t InitialMinutes() const;
    void SetInitialMinutes(std::uint32_t value);
    std::uint32_t InitialSeconds() const;
    void SetInitialSeconds(std::uint32_t value);
    std::uint32_t InitialMiniSeconds() const;
    void SetInitialMiniSeconds(std::uint32_t value);
    std::uint32_t IntervalDays() const;
    void SetIntervalDays(std::uint32_t value);
    std::uint32_t IntervalHours() const;
    void SetIntervalHours(std::uint32_t value);
    std::uint32_t IntervalMinutes() const;
    void SetIntervalMinutes(std::uint32_t value);
    std::uint32_t IntervalSeconds() const;
    void SetIntervalSeconds(std::uint32_t value);
    std::uint32_t IntervalMiniSeconds() const;
    void SetIntervalMiniSeconds(std::uint32_t value);
    bool Enabled() const;
    void SetEnabled(bool value);
    bool RunTimeEnabled() const;
    void SetRunTimeEnabled(bool value);
    TTimerMode TimerMode = tmUpCount;

    Event OnDayTimer{*this};
    Event OnHourTimer{*this};
    Event OnMinuteTimer{*this};
    Event OnSecondTimer{*this};
    Event On100_MiniSecondTimer{*this};
    Event On10_MiniSecondTimer{*this};
    Event OnTimer{*this};

    // One message of the inner timer; public so that a test drives it with a fake tick.
    void Tick();
    // The wait in ms that the inner timer was last started with; -1 while it is stopped.
    int PlannedWait() const;

    static constexpr std::uint32_t MaxDays = 2000000000;
    static constexpr std::uint32_t MsPerDay = 86400000;

private:
    void RecomputeIntervalMs();
    void AdvanceRunTimeClock(std::uint32_t elapsed);
    // Starts the inner timer for the next event that has a handler, or stops it.
    void PlanNextTick();
    static constexpr std::uint32_t BaseInterval = 10;

    QTimer InnerTimer;
    TickSource& Ticks;

    std::uint32_t Days_ = 0, Hours_ = 0, Minutes_ = 0, Seconds_ = 0, MiniSeconds_ = 0;
    std::uint32_t InitialDays_ = 0, InitialHours_ = 0, InitialMinutes_ = 0, InitialSeconds_ = 0,
                  InitialMiniSeconds_ = 0;
    std::uint32_t IntervalDays_ = 0, IntervalHours_ = 0, IntervalMinutes_ = 0, IntervalSeconds_ = 1,
                  IntervalMiniSeconds_ = 0;
    bool Enabled_ = false;
    bool RunTimeEnabled_ = false;

    std::uint32_t LastTick = 0;
    // Wider than the periods need, so that a long backlog cannot overflow them.
    std::uint64_t DayAccum = 0, HourAccum = 0, MinuteAccum = 0, SecondAccum = 0, Accum100 = 0,
                  Accum10 = 0;
    std::uint64_t IntervalDayCount = 0;
    std::uint64_t IntervalAccum = 0;
    std::uint32_t IntervalMs = 1000;
};
