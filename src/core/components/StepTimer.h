#pragma once

#include <QTimer>

// Asks a single-shot step timer for a step within `ms` (at once by default). A step already due
// sooner is left as it is, so that several events close together give one step.
inline void RequestStep(QTimer& timer, int ms = 0) {
    if (timer.isActive() && timer.remainingTime() <= ms) return;
    timer.start(ms);
}

// Sets a "step running" flag for the life of a step and clears it however the step is left.
class StepGuard {
public:
    explicit StepGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~StepGuard() { flag_ = false; }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

private:
    bool& flag_;
};
