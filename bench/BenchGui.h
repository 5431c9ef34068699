#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace bench {

// Runs the event loop until the condition holds or the bound passes; true when it holds. Unlike
// QTest::qWait, which sleeps between rounds, this leaves every timer of the program on time.
inline bool RunUntil(const std::function<bool()>& condition, int boundMs) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(boundMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}

// Keeps the event loop running for the given time.
inline void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

}  // namespace bench
