#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Lets the text cursor stop blinking once the user has left keyboard and mouse alone for a
// while, as desktops do to save power: a blinking cursor wakes the program twice a second, for
// ever, while the terminal or a dialog waits with the focus in a field. A key, a mouse button
// or the wheel brings the blinking back at once. Watches the whole application.
class CursorBlinkRest : public QObject {
public:
    explicit CursorBlinkRest(QObject* parent = nullptr,
                             std::chrono::milliseconds after = std::chrono::seconds(10));
    ~CursorBlinkRest() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rest();
    void Wake();

    int flashTime_;  // the desktop's blink period, given back on input
    bool resting_ = false;
    QTimer rest_;
};
