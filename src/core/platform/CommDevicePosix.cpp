// The serial device on Linux: termios2 and tty ioctls on a non-blocking descriptor.
//
// <asm/termbits.h> is used instead of <termios.h> because only termios2 (BOTHER) can set a rate
// that is not one of the Bxxx constants; the two headers cannot be included together.
#include "platform/CommDevice.h"
#include "platform/PermissionAdvice.h"
#include "platform/SettingRefusal.h"
#include "platform/UucpLock.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace {

bool IsInterrupted(int code) { return code == EINTR; }

// Where the driver has no modem control (a pseudo-terminal), the modem ioctls fail with one of
// these; that is "no lines", not a fault of the port.
bool MeansNoModemControl(int code) { return code == ENOTTY || code == EINVAL; }

// The owner, group and mode of a device node, for the advice on a refused open. A name that
// cannot be found stays empty.
std::optional<DeviceAccess> AccessOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    DeviceAccess access;
    access.path = path;
    access.mode = static_cast<unsigned>(info.st_mode) & 07777;
    std::vector<char> buffer(4096);
    struct group groupEntry {};
    struct group* group = nullptr;
    if (::getgrgid_r(info.st_gid, &groupEntry, buffer.data(), buffer.size(), &group) == 0 && group)
        access.group = group->gr_name;
    struct passwd userEntry {};
    struct passwd* user = nullptr;
    if (::getpwuid_r(info.st_uid, &userEntry, buffer.data(), buffer.size(), &user) == 0 && user)
        access.owner = user->pw_name;
    return access;
}

class PosixCommDevice : public CommDevice {
public:
    ~PosixCommDevice() override { Close(); }

    bool Open(const std::string& devicePath) override;
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;
    bool Configure(const LineSettings& settings) override;
    bool SetQueueSizes(std::uint32_t input, std::uint32_t output) override;
    bool Purge(bool input, bool output) override;
    bool GetQueueCounts(QueueCounts& counts) override;
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override;
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned timeLimitMs) override;
    bool GetModemLines(unsigned& lines) override;
    int ReadinessDescriptor() const override { return fd_; }
    std::optional<bool> TransmitterEmpty() override;
    bool EnableRs485Direction() override;

private:
    bool Fail(int code, const std::string& doing) {
        SetError(CommErrorFromSystem(code, doing, fd_ >= 0));
        return false;
    }
    bool NotOpen() { return Fail(EBADF, "serial port"); }
    bool OpenLocked(const std::string& devicePath);
    bool SetModemLine(int line, bool on);
    void AskForLowLatency();
    void GiveBackLowLatency();
    void GiveBackRs485();

    int fd_ = -1;
    std::string path_;
    // Whether this open switched the driver's low-latency mode on; it is put back at close, so
    // that the adapter is left as it was found for whatever opens it next.
    bool setLowLatency_ = false;
    // The driver's RS-485 settings as this open found them, where it switched the mode on.
    std::optional<struct serial_rs485> rs485Before_;
    // Taken before the device is opened and given back just before it is closed.
    UucpLock lock_;
    std::optional<struct termios2> termiosBefore_;
};

bool PosixCommDevice::Open(const std::string& devicePath) {
    Close();
    ClearError();
    // The lock file comes first: opening a UART raises DTR and RTS, which would already
    // disturb the program that has the port.
    CommErrorInfo refusal;
    if (!lock_.Acquire(devicePath, refusal)) {
        SetError(std::move(refusal));
        return false;
    }
    const bool opened = OpenLocked(devicePath);
    if (!opened) lock_.Release();
    return opened;
}

bool PosixCommDevice::OpenLocked(const std::string& devicePath) {
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        CommErrorInfo error = CommErrorFromSystem(code, devicePath);
        // A device node without hardware behind it (a UART slot with no chip, an unplugged
        // adapter whose node lingers) fails with one of these at open.
        if (code == EIO || code == ENXIO || code == ENODEV) error.kind = CommError::NotFound;
        if (error.kind == CommError::PermissionDenied)
            error.advice = PermissionAdvice(AccessOf(devicePath));
        SetError(std::move(error));
        return false;
    }
    // TIOCEXCL keeps out every later open except root's, so an advisory lock is taken as well:
    // it is held per open file, so it also refuses a second open from this same process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(fd);
        return Fail(code == EWOULDBLOCK ? EBUSY : code, devicePath);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        int code = errno;
        ::close(fd);
        if (code == ENOTTY) {
            SetError({CommError::NotSupported, code, devicePath + ": not a serial device", {}});
            return false;
        }
        return Fail(code, devicePath);
    }
    fd_ = fd;
    path_ = devicePath;
    // Given back at close, so the next program on the port finds it as this one did.
    termiosBefore_.reset();
    if (struct termios2 found {}; ::ioctl(fd, TCGETS2, &found) == 0) termiosBefore_ = found;
    setLowLatency_ = false;
    rs485Before_.reset();
    AskForLowLatency();
    return true;
}

// USB adapters hold received bytes for up to 16 ms before passing them on; the low-latency flag
// makes them pass them on at once, so that round-trip times are true. Drivers without the
// serial-info ioctl (a pseudo-terminal) or that refuse the flag simply stay as they are.
void PosixCommDevice::AskForLowLatency() {
    struct serial_struct info {};
    if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return;
    if (info.flags & ASYNC_LOW_LATENCY) return;
    info.flags |= ASYNC_LOW_LATENCY;
    setLowLatency_ = ::ioctl(fd_, TIOCSSERIAL, &info) == 0;
}

void PosixCommDevice::GiveBackLowLatency() {
    if (!setLowLatency_) return;
    setLowLatency_ = false;
    struct serial_struct info {};
    if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    (void)::ioctl(fd_, TIOCSSERIAL, &info);
}

// Every step is tried whatever the one before it gave: on a device that went away each of them
// fails, and there is nothing left to do about it but close.
void PosixCommDevice::Close() {
    if (fd_ < 0) return;
    GiveBackLowLatency();
    GiveBackRs485();
    // Closing a tty waits until its output has drained (up to 30 s on a serial port whose
    // CTS holds it back); whatever is still queued now is dropped so that closing never stalls.
    (void)::ioctl(fd_, TCFLSH, TCOFLUSH);
    if (termiosBefore_) (void)::ioctl(fd_, TCSETS2, &*termiosBefore_);
    // The exclusive mode belongs to the tty, not to this descriptor: a pseudo-terminal keeps it
    // after close for as long as its other end is open, and would then refuse every later open
    // by anyone but root, this program included.
    (void)::ioctl(fd_, TIOCNXCL);
    (void)::flock(fd_, LOCK_UN);
    // The lock file goes before the descriptor: a line whose far end has gone (an adapter
    // pulled, a pseudo-terminal's master closed) ends with this close, and the system may give
    // its name to a new line at once, which must not find this program's lock on it.
    lock_.Release();
    ::close(fd_);
    fd_ = -1;
}

bool PosixCommDevice::SetModemLine(int line, bool on) {
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
    int code = errno;
    if (MeansNoModemControl(code)) return true;  // a pseudo-terminal has no DTR or RTS
    return Fail(code, path_ + ": setting the modem lines");
}

// What a tty holds, in the terms of LineSettings; the modem lines are not read back.
LineSettings HeldSettings(const struct termios2& tio, const LineSettings& asked) {
    LineSettings held = asked;
    held.baudRate = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
    case CS5: held.dataBits = 5; break;
    case CS6: held.dataBits = 6; break;
    case CS7: held.dataBits = 7; break;
    default: held.dataBits = 8; break;
    }
    held.stopBits = tio.c_cflag & CSTOPB ? 2 : 1;
    if (!(tio.c_cflag & PARENB))
        held.parity = CommParity::None;
    else if (tio.c_cflag & CMSPAR)
        held.parity = tio.c_cflag & PARODD ? CommParity::Mark : CommParity::Space;
    else
        held.parity = tio.c_cflag & PARODD ? CommParity::Odd : CommParity::Even;
    held.rtsCtsHandshake = tio.c_cflag & CRTSCTS;
    held.xonXoff = tio.c_iflag & IXON;
    return held;
}

bool PosixCommDevice::Configure(const LineSettings& settings) {
    if (fd_ < 0) return NotOpen();
    SetRefusal(std::nullopt);
    // To a tty, a speed of 0 means "hang up": the driver would drop DTR and RTS.
    if (settings.baudRate == 0) {
        SetError({CommError::NotSupported, EINVAL, path_ + ": 0 bit/s is not a line speed", {}});
        return false;
    }
    struct termios2 tio {};
    if (::ioctl(fd_, TCGETS2, &tio) != 0) return Fail(errno, path_ + ": reading the line settings");

    // Raw: every byte passes unchanged in both directions, no echo, no signals, and a read
    // returns at once with what is queued (VMIN = VTIME = 0).
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CREAD | CLOCAL | HUPCL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = settings.baudRate;
    tio.c_ospeed = settings.baudRate;
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8) return Fail(EINVAL, path_ + ": data bits");
    tio.c_cflag |= sizes[settings.dataBits - 5];
    if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
    switch (settings.parity) {
    case CommParity::None: break;
    case CommParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case CommParity::Even: tio.c_cflag |= PARENB; break;
    case CommParity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case CommParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.rtsCtsHandshake) tio.c_cflag |= CRTSCTS;
    // The tty layer sends XOFF and XON at its own fixed fill levels of the input buffer; there
    // is no per-port threshold to set, so xonXoffLimit has no counterpart here.
    if (settings.xonXoff) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    if (::ioctl(fd_, TCSETS2, &tio) != 0) return Fail(errno, path_ + ": applying the line settings");

    // A driver that cannot do what was asked keeps what it can and says nothing; reading the
    // settings back is the only way to learn that it refused.
    struct termios2 actual {};
    if (::ioctl(fd_, TCGETS2, &actual) != 0)
        return Fail(errno, path_ + ": reading the line settings");
    SetRefusal(FirstRefusal(settings, HeldSettings(actual, settings)));
    if (const auto& refused = LastRefusal()) {
        SetError({CommError::NotSupported, EINVAL,
                  path_ + ": the driver does not take " + refused->setting + " " +
                      refused->asked + " (it kept " + refused->kept + ")",
                  {}});
        return false;
    }

    if (!SetModemLine(TIOCM_DTR, settings.dtrOn)) return false;
    // With the handshake on, the driver owns RTS.
    if (!settings.rtsCtsHandshake && !SetModemLine(TIOCM_RTS, settings.rtsOn)) return false;
    return true;
}

// The tty layer's queues have fixed sizes; there is nothing to choose.
bool PosixCommDevice::SetQueueSizes(std::uint32_t, std::uint32_t) {
    if (fd_ < 0) return NotOpen();
    return true;
}

bool PosixCommDevice::Purge(bool input, bool output) {
    if (fd_ < 0) return NotOpen();
    if (!input && !output) return true;
    int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::ioctl(fd_, TCFLSH, which) != 0) return Fail(errno, path_ + ": purging the queues");
    return true;
}

bool PosixCommDevice::GetQueueCounts(QueueCounts& counts) {
    if (fd_ < 0) return NotOpen();
    int input = 0;
    int output = 0;
    // A device that went away answers these with EIO, which the error funnel calls DeviceLost.
    if (::ioctl(fd_, TIOCINQ, &input) != 0) return Fail(errno, path_);
    // A pseudo-terminal always reports an empty output queue: its bytes are handed to the
    // master at once.
    if (::ioctl(fd_, TIOCOUTQ, &output) != 0) return Fail(errno, path_);
    counts.input = static_cast<std::uint32_t>(input);
    counts.output = static_cast<std::uint32_t>(output);
    return true;
}

std::ptrdiff_t PosixCommDevice::Read(char* buffer, std::size_t capacity) {
    if (fd_ < 0) {
        NotOpen();
        return -1;
    }
    if (capacity == 0) return 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) return n;
        if (n < 0) {
            int code = errno;
            if (IsInterrupted(code)) continue;
            if (code == EAGAIN || code == EWOULDBLOCK) return 0;
            Fail(code, path_);
            return -1;
        }
        // In raw mode with VMIN = VTIME = 0 an empty read is normal, but a hung-up tty also
        // reads empty, forever; the input count tells the two apart (it fails with EIO).
        int queued = 0;
        if (::ioctl(fd_, TIOCINQ, &queued) != 0) {
            Fail(errno, path_);
            return -1;
        }
        return 0;
    }
}

std::ptrdiff_t PosixCommDevice::Write(const char* data, std::size_t length, unsigned timeLimitMs) {
    if (fd_ < 0) {
        NotOpen();
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::size_t written = 0;
    bool saidReady = false;
    while (written < length) {
        ssize_t n = ::write(fd_, data + written, length - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            saidReady = false;
            continue;
        }
        int code = n < 0 ? errno : EAGAIN;
        if (IsInterrupted(code)) continue;
        if (code != EAGAIN && code != EWOULDBLOCK) {
            Fail(code, path_);
            return written > 0 ? static_cast<std::ptrdiff_t>(written) : -1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // A driver that reports room and then takes nothing would make poll return at once
        // every time; the loop sleeps a little instead of spinning until the deadline.
        if (saidReady) ::usleep(1000);
        // Waiting for room is bounded by the deadline; a hung-up device makes poll return at
        // once and the next write fail, so this cannot spin.
        struct pollfd waitFor {fd_, POLLOUT, 0};
        int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && !IsInterrupted(errno)) {
            Fail(errno, path_);
            break;
        }
        if (ready > 0 && (waitFor.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
            !(waitFor.revents & POLLOUT)) {
            Fail(EIO, path_);
            return written > 0 ? static_cast<std::ptrdiff_t>(written) : -1;
        }
        saidReady = ready > 0;
    }
    return static_cast<std::ptrdiff_t>(written);
}

bool PosixCommDevice::GetModemLines(unsigned& lines) {
    lines = 0;
    if (fd_ < 0) return NotOpen();
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        int code = errno;
        // A pseudo-terminal has no modem lines (ENOTTY): that is the empty set, not a failure.
        if (MeansNoModemControl(code)) return true;
        return Fail(code, path_ + ": reading the modem lines");
    }
    if (bits & TIOCM_CTS) lines |= mlCTS;
    if (bits & TIOCM_DSR) lines |= mlDSR;
    if (bits & TIOCM_RNG) lines |= mlRING;
    if (bits & TIOCM_CAR) lines |= mlDCD;
    return true;
}

// The output queue (TIOCOUTQ) empties while a UART's FIFO still holds up to 64 bytes, and
// its count never covers the shift register; the line status register does.
std::optional<bool> PosixCommDevice::TransmitterEmpty() {
    if (fd_ < 0) return std::nullopt;
    unsigned int status = 0;
    // Only UART drivers keep a line status; a pseudo-terminal or a USB adapter refuses the
    // request with ENOTTY. A device that went away fails too, and shows at the next call.
    if (::ioctl(fd_, TIOCSERGETLSR, &status) != 0) return std::nullopt;
    return (status & TIOCSER_TEMT) != 0;
}

// The delays before and after sending are the driver's own (from the device tree or an earlier
// setting): they suit its transceiver, which this program cannot know.
bool PosixCommDevice::EnableRs485Direction() {
    if (fd_ < 0) return NotOpen();
    struct serial_rs485 settings {};
    if (::ioctl(fd_, TIOCGRS485, &settings) != 0) {
        const int code = errno;
        // A USB adapter or a pseudo-terminal has no RS-485 mode in its driver: a transceiver
        // behind a USB adapter is switched by the adapter itself.
        if (MeansNoModemControl(code)) {
            SetError({CommError::NotSupported,
                      code,
                      path_ + ": the driver cannot switch RS-485 direction (a USB adapter or a "
                              "pseudo-terminal switches its transceiver itself, if it has one)",
                      {}});
            return false;
        }
        return Fail(code, path_ + ": reading the RS-485 settings");
    }
    const struct serial_rs485 before = settings;
    settings.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    settings.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
    if (::ioctl(fd_, TIOCSRS485, &settings) != 0)
        return Fail(errno, path_ + ": switching RS-485 direction control on");
    if (!rs485Before_) rs485Before_ = before;
    return true;
}

void PosixCommDevice::GiveBackRs485() {
    if (!rs485Before_) return;
    struct serial_rs485 before = *rs485Before_;
    rs485Before_.reset();
    (void)::ioctl(fd_, TIOCSRS485, &before);
}

}  // namespace

std::unique_ptr<CommDevice> CreateSystemCommDevice() { return std::make_unique<PosixCommDevice>(); }

CommError CommErrorKindOf(int systemCode, bool portOpen) {
    switch (systemCode) {
        case 0:
            return CommError::None;
        case ENOENT:
            return CommError::NotFound;
        // A USB adapter pulled during a write answers these before the tty layer hangs it up.
        case ENXIO:
        case ENODEV:
            return portOpen ? CommError::DeviceLost : CommError::NotFound;
        case EACCES:
        case EPERM:
            return CommError::PermissionDenied;
        case EBUSY:
            return CommError::InUse;
        case EIO:
            return CommError::DeviceLost;
        case EINVAL:
        case ENOTTY:
        case ENOTSUP:
            return CommError::NotSupported;
        case ETIMEDOUT:
            return CommError::Timeout;
        default:
            return CommError::Other;
    }
}

CommErrorInfo CommErrorFromSystem(int systemCode, const std::string& doing, bool portOpen) {
    CommErrorInfo info;
    info.systemCode = systemCode;
    info.kind = CommErrorKindOf(systemCode, portOpen);
    std::string message = std::system_category().message(systemCode);
    info.text = doing.empty() ? message : doing + ": " + message;
    return info;
}
