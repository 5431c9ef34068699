#include <windows.h>

#include "platform/TickCount.h"

// GetTickCount advances with the system timer, every 15.6 ms by default: coarser than the 10 ms
// poll, and it would quantise the round-trip times that the terminal shows. The performance
// counter is the monotonic clock of Windows at a far finer step; it never fails from Windows XP
// on.
Tick MonotonicTickCount() {
    static const LONGLONG perSecond = [] {
        LARGE_INTEGER frequency{};
        ::QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow however long the
    // system has run.
    const LONGLONG seconds = now.QuadPart / perSecond;
    const LONGLONG rest = now.QuadPart % perSecond;
    return static_cast<Tick>(seconds * 1000 + rest * 1000 / perSecond);
}
