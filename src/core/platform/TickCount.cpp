/*
 * Gives out one shared tick source, built on the first call, that reads MonotonicTickCount and
 * pauses by putting the calling thread to sleep.
 */
#include "platform/TickCount.h"

#include <chrono>
#include <thread>

namespace {

class MonotonicTicks : public TickSource {
public:
    Tick Now() const override { return MonotonicTickCount(); }
    void Pause(Tick milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

TickSource& SystemTicks() {
    static MonotonicTicks ticks;
    return ticks;
}
