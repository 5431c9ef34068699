/*
 * Hands out one shared tick source that forwards each reading to MonotonicTickCount.
 */
#include "platform/TickCount.h"

namespace {

class MonotonicTicks : public TickSource {
public:
    Tick Now() const override { return MonotonicTickCount(); }
};

}  // namespace

TickSource& SystemTicks() {
    static MonotonicTicks ticks;
    return ticks;
}
