#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "platform/TickCount.h"

enum TTimerMode { tmUpCount, tmDownCount };

// Turns one 10 ms window timer into events every 10 ms, 100 ms, second, minute, hour and day
// and at a settable interval, measured by the tick counter rather than by counting timer
// messages, and keeps an optional run-time clock counting up or down.
class TTimerA : public QObject {
    Q_OBJECT
public:
    explicit TTimerA(QObject* owner = nullptr, TickSource& ticks = SystemTicks());

    using Event = std::function<void(TTimerA* Sender)>;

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
    bool RunTimeEnabled = false;
    TTimerMode TimerMode = tmUpCount;

    Event OnDayTimer;
    Event OnHourTimer;
    Event OnMinuteTimer;
    Event OnSecondTimer;
    Event On100_MiniSecondTimer;
    Event On10_MiniSecondTimer;
    Event OnTimer;

    // One message of the inner timer; public so that a test drives it with a fake tick.
    void Tick();

private:
    // (inner state: InnerTimer, LastTick, Elapsed, the accumulators, IntervalMs ...)
    QTimer InnerTimer;
    TickSource& Ticks;
};
