#include "platform/TickCount.h"

#include <chrono>
#include <thread>

namespace {

class MonotonicTicks : public TickSource {
public:
    Tick Now() const override {
        auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count();
        return static_cast<Tick>(ms);
    }
    void Pause(Tick milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

TickSource& SystemTicks() {
    static MonotonicTicks ticks;
    return ticks;
}
