#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

// Lets the event loop (and with it every window's timers and the port's poll) run until the
// condition holds; false when the bound passed first. Bounds are generous: a loaded machine
// must never fail a test.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    return QTest::qWaitFor(condition, static_cast<int>(bound.count()));
}

// Runs `action` once `ready` holds, checking every few milliseconds from the event loop (so
// also from inside a modal dialog's loop). The check ends with `owner`.
inline void When(QObject* owner, std::function<bool()> ready, std::function<void()> action) {
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
