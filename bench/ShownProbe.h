#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"

// Prints "SHOWN <ms>" (CLOCK_MONOTONIC) on standard output once the window has painted for the
// first time, then ends the process at once: what is measured is start-up, not shut-down.
class ShownProbe : public QObject {
public:
    explicit ShownProbe(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once the paint has been handled and flushed.
            QTimer::singleShot(0, [] {
                std::printf("SHOWN %.3f\n", bench::NowMs());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};
