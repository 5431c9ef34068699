/*
 * Opens and closes pseudo-terminal pairs. OpenPtyPair runs both ends through MakeRaw, then makes
 * the master non-blocking, and fills in the caller's pair last, so an early return leaves it as it
 * was. Failures come back as text built from errno.
 */
#include "Pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A pseudo-terminal starts cooked (echo, CR turned into LF): make it a plain byte pipe.
bool MakeRaw(int fd, long baud) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    // With both at zero a read does not wait for a first byte.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // Only for show (stty, the program's own read-back): a pty ignores the speed.
    speed_t speed = baud == 9600     ? B9600
                    : baud == 19200  ? B19200
                    : baud == 38400  ? B38400
                    : baud == 57600  ? B57600
                    : baud == 115200 ? B115200
                                     : B9600;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::string OpenPtyPair(long baud, PtyPair& pair) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return SystemError("posix_openpt");
    const char* name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    if (!name) {
        // Built before close, which may overwrite errno.
        std::string error = SystemError("pseudo-terminal");
        close(master);
        return error;
    }
    // ptsname returns a static buffer that a later call may overwrite, hence the copy.
    std::string device = name;
    int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || !MakeRaw(slave, baud) || !MakeRaw(master, baud)) {
        std::string error = SystemError("cannot set up " + device);
        if (slave >= 0) close(slave);
        close(master);
        return error;
    }
    // Reads the flags first so that adding O_NONBLOCK keeps the others.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    pair = {master, slave, device};
    return {};
}

void ClosePtyPair(PtyPair& pair) {
    if (pair.master < 0) return;
    close(pair.slave);
    close(pair.master);
    // The -1 makes a second call return at the top, so a reused descriptor number is not closed by
    // mistake.
    pair.master = pair.slave = -1;
}
