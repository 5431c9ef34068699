#pragma once

// <asm/termbits.h> (termios2) cannot be included together with <termios.h>; a file that uses
// this one includes only the former.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

// The far end of the line: a pty master, raw, whose slave the device under test opens.
class PtyPair {
public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        if (const char* name = ptsname(master_)) slave_ = name;
    }
    ~PtyPair() { CloseMaster(); }
    bool Ready() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // The slave's settings: a termios ioctl on the master acts on its slave.
    termios2 SlaveSettings() const {
        termios2 settings {};
        ::ioctl(master_, TCGETS2, &settings);
        return settings;
    }

    void Send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes have come or the bound has passed.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        std::string got;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + bound;
        while (got.size() < count && Clock::now() < deadline) {
            pollfd fd {master_, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
};
