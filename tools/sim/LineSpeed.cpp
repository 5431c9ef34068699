// <asm/termbits.h> instead of <termios.h>: only termios2 gives a rate that is not one of the
// Bxxx constants (the program sets every rate that way), and the two headers cannot be
// included together.
#include "LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<long> LineSpeed(int masterFd) {
    struct termios2 settings {};
    if (::ioctl(masterFd, TCGETS2, &settings) != 0) return std::nullopt;
    return static_cast<long>(settings.c_ospeed);
}
