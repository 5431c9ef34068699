#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "LineSpeed.h"
#include "Pty.h"
#include "Text.h"
#include "ports/PortMapDirectory.h"
#include "protocol/Frame.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int signal) {
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

void InstallSignalHandlers() {
    if (pipe(signalPipe) == 0) {
        for (int fd : signalPipe) fcntl(fd, F_SETFD, FD_CLOEXEC), fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Bytes of a flood: every printable character in turn, never CR, so no frame ends by chance.
char FloodByte(unsigned phase) { return static_cast<char>(' ' + phase % 95); }

}  // namespace

Simulator::Simulator(Options options, WireLog& log) : options_(std::move(options)), log_(log) {}

Simulator::~Simulator() { CloseLine(); }

std::string Simulator::OpenLine() {
    if (auto error = OpenPtyPair(options_.baud, line_); !error.empty()) return error;
    lineBroken_ = false;
    return {};
}

void Simulator::CloseLine() {
    if (line_.master < 0) return;
    (void)UnregisterStableName(mapDirectory_, stableName_, line_.device);
    ClosePtyPair(line_);
}

// The COM entry links to the stable name, and is made first: it never names the device before
// it stands for it, and a program that looks in between finds a name without a device (not
// listed) rather than an adapter of its own to number.
std::string Simulator::Plug() {
    if (auto error = OpenLine(); !error.empty()) return error;
    std::string error;
    if (!comName_.empty() && !RegisterPort(mapDirectory_, comName_, stablePath_, error)) {
        CloseLine();
        return error;
    }
    if (RegisterStableName(mapDirectory_, stableName_, line_.device, error).empty()) {
        CloseLine();
        ReleaseComName();
        return error;
    }
    return {};
}

// Another simulator of the same name may have taken the name over while this one was unplugged:
// then the entry, the same link, leads to its device, and stays.
void Simulator::ReleaseComName() {
    std::error_code failure;
    if (!comName_.empty() &&
        !std::filesystem::exists(std::filesystem::path(mapDirectory_) / comName_, failure))
        (void)UnregisterPort(mapDirectory_, comName_, stablePath_);
}

// As an adapter pulled from its socket: the device and its stable name go; the COM entry stays,
// naming nothing, so that the port comes back under the same name.
void Simulator::HangUp(long comeBackMs) {
    CloseLine();
    queue_.clear();
    sending_.clear();
    sendPosition_ = 0;
    lineBuffer_.clear();
    lineOverflow_ = false;
    hungUp_ = true;
    comeBackAt_ = comeBackMs < 0 ? -1 : MonotonicMs() + static_cast<double>(comeBackMs);
    log_.Event(comeBackMs < 0 ? "hangup" : "hangup back in " + std::to_string(comeBackMs) + " ms");
}

void Simulator::ComeBack() {
    comeBackAt_ = -1;
    if (auto error = Plug(); !error.empty()) {
        log_.Event("error " + error);
        std::fprintf(stderr, "kv4872-sim: %s\n", error.c_str());
        return;
    }
    hungUp_ = false;
    log_.Event("back " + PortLabel() + " " + line_.device);
}

std::string Simulator::PortLabel() const { return comName_.empty() ? stablePath_ : comName_; }

int Simulator::Run() {
    InstallSignalHandlers();
    mapDirectory_ = PortMapDirectory().string();
    if (std::string error; !EnsurePortMapDirectory(mapDirectory_, error)) {
        std::fprintf(stderr, "kv4872-sim: %s\n", error.c_str());
        return 1;
    }
    if (!options_.usb)
        comName_ = options_.comName.empty() ? FreeComName(mapDirectory_) : options_.comName;
    // A registered port is the same adapter whenever it runs under its name; one that the
    // program numbers is a new adapter at every start, unless given its serial number.
    const std::string serial = !options_.serial.empty() ? options_.serial
                               : options_.usb           ? std::to_string(getpid())
                                                        : comName_;
    stableName_ = "kv4872-sim_" + serial;
    stablePath_ = (StableNameDirectory(mapDirectory_) / stableName_).string();
    if (auto error = Plug(); !error.empty()) {
        std::fprintf(stderr, "kv4872-sim: %s\n", error.c_str());
        return 1;
    }
    WriteState();
    log_.Event("start " + PortLabel() + " " + line_.device + " baud=" +
               std::to_string(options_.baud) + " latency=" + std::to_string(options_.latencyMs) +
               " modules=" + std::to_string(options_.modules.size()));
    std::printf("READY %s %s\n", PortLabel().c_str(), line_.device.c_str());
    std::fflush(stdout);

    while (!quit_) {
        double now = MonotonicMs();
        if (hungUp_ && comeBackAt_ >= 0 && now >= comeBackAt_) ComeBack();
        Transmit(now);

        double due = NextDue(MonotonicMs());
        int timeout = due < 0 ? -1 : static_cast<int>(std::ceil(due));
        pollfd fds[3] = {{signalPipe[0], POLLIN, 0},
                         {controlOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
                         {line_.master >= 0 && !lineBroken_ ? line_.master : -1, POLLIN, 0}};
        int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kv4872-sim: %s\n", SystemError("poll").c_str());
            break;
        }
        if (ready <= 0) continue;
        if (fds[0].revents && TakeSignals()) {
            log_.Event("signal: ending");
            break;
        }
        // Control lines first: a test that changes a module and then sends a command expects
        // the change to hold for that command.
        if (fds[1].revents) ReadControl();
        if (fds[2].revents && line_.master >= 0) ReadLine(MonotonicMs());
    }
    CloseLine();
    ReleaseComName();
    log_.Event("end");
    return 0;
}

// SIGUSR1 pulls the adapter, SIGUSR2 plugs it in again; any other signal ends the simulator
// (true).
bool Simulator::TakeSignals() {
    char signals[16];
    const ssize_t count = read(signalPipe[0], signals, sizeof signals);
    for (ssize_t i = 0; i < count; ++i) {
        if (signals[i] == SIGUSR1) {
            if (!hungUp_) HangUp(-1);
        } else if (signals[i] == SIGUSR2) {
            if (hungUp_) ComeBack();
        } else {
            return true;
        }
    }
    return false;
}

double Simulator::NextDue(double now) const {
    double next = -1;
    auto consider = [&](double at) {
        double wait = std::max(0.0, at - now);
        if (next < 0 || wait < next) next = wait;
    };
    if (hungUp_) {
        if (comeBackAt_ >= 0) consider(comeBackAt_);
        return next;
    }
    if (!sending_.empty()) {
        // Wake for the next byte, but hand bytes over at most about once a millisecond.
        consider(std::max(burstStart_ + static_cast<double>(sendPosition_ + 1) * sendingCharMs_,
                          now + 1.0));
    } else {
        if (!queue_.empty()) {
            const Burst& burst = queue_[NextBurst()];
            consider(std::max(burst.notBefore, lineFreeAt_ + burst.gapMs));
        }
        // A flood goes on while a reply waits for its time: the line never goes quiet.
        if (options_.flood) consider(lineFreeAt_);
    }
    return next;
}

std::size_t Simulator::NextBurst() const {
    std::size_t next = 0;
    if (queue_.front().gapMs > 0) return next;
    for (std::size_t i = 1; i < queue_.size(); ++i)
        if (queue_[i].gapMs == 0 && queue_[i].notBefore < queue_[next].notBefore) next = i;
    return next;
}

void Simulator::Transmit(double now) {
    if (line_.master < 0) return;
    for (;;) {
        if (sending_.empty()) {
            double start = 0;
            bool burstDue = false;
            if (!queue_.empty()) {
                // The chosen burst and its continuations move to the front, in their order.
                const auto first = queue_.begin() + static_cast<std::ptrdiff_t>(NextBurst());
                auto last = first + 1;
                while (last != queue_.end() && last->gapMs > 0) ++last;
                std::rotate(queue_.begin(), first, last);
                start = std::max(queue_.front().notBefore, lineFreeAt_ + queue_.front().gapMs);
                burstDue = now >= start;
                if (!burstDue && !options_.flood) return;
            }
            if (burstDue) {
                sendingCharMs_ = BurstCharMs(queue_.front());
                sending_ = std::move(queue_.front().bytes);
                queue_.pop_front();
            } else if (options_.flood) {
                start = lineFreeAt_;
                sendingCharMs_ = CharMs();
                for (int i = 0; i < 32; ++i) sending_ += FloodByte(floodPhase_++);
            } else {
                return;
            }
            // A late wake-up must not turn into a burst of everything that fell due meanwhile.
            burstStart_ = std::max(start, now - 1.0);
            sendPosition_ = 0;
        }
        auto due = static_cast<std::size_t>(std::floor((now - burstStart_) / sendingCharMs_));
        due = std::min(due, sending_.size());
        if (due > sendPosition_) {
            std::size_t length = due - sendPosition_;
            ssize_t written = write(line_.master, sending_.data() + sendPosition_, length);
            std::size_t done = written > 0 ? static_cast<std::size_t>(written) : 0;
            if (done > 0) {
                if (dropped_ > 0) {
                    log_.Event("dropped " + std::to_string(dropped_) + " bytes: nobody read the line");
                    dropped_ = 0;
                }
                log_.Sent(std::string_view(sending_).substr(sendPosition_, done));
            }
            // A line sends whether anybody listens or not: what the pty cannot take is lost,
            // as it would be in a receiver that nobody reads.
            dropped_ += length - done;
            sendPosition_ = due;
        }
        if (sendPosition_ < sending_.size()) return;
        lineFreeAt_ = burstStart_ + static_cast<double>(sending_.size()) * sendingCharMs_;
        sending_.clear();
        sendPosition_ = 0;
    }
}

// The speed the far end set on the line (a program that opened the port, or a serial server in
// front of it), logged when it changes, so that a test can see which rate arrived. The
// pseudo-terminal itself ignores it: the bytes are paced at --baud, or at the rate of a module
// bound to one.
void Simulator::LogLineSpeed() {
    static constexpr std::pair<speed_t, long> rates[] = {
        {B110, 110},       {B300, 300},       {B600, 600},       {B1200, 1200},    {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},  {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    termios settings {};
    if (tcgetattr(line_.master, &settings) != 0) return;
    const speed_t code = cfgetospeed(&settings);
    long speed = -1;
    for (const auto& [constant, value] : rates)
        if (constant == code) speed = value;
    if (speed == lineSpeed_) return;
    lineSpeed_ = speed;
    log_.Event(speed < 0 ? std::string("line speed other") : "line speed " + std::to_string(speed));
}

void Simulator::ReadLine(double now) {
    char buffer[4096];
    ssize_t count = read(line_.master, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        // Cannot happen while we hold the slave; if it does, stop polling a dead line rather
        // than spin on it.
        lineBroken_ = true;
        log_.Event("error the line reads no more: " + std::string(count < 0 ? std::strerror(errno) : "end"));
        return;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(count));
    LogLineSpeed();
    log_.Received(bytes);
    // The program sets the rate before it writes, and the bytes are read at once: the rate now
    // is the rate they were sent at. Where it cannot be read, every module hears them.
    const long lineBaud = LineSpeed(line_.master).value_or(0);
    if (options_.echo)
        queue_.push_back({std::string(bytes), now, 0,
                          lineBaud > 0 ? 10000.0 / static_cast<double>(lineBaud) : 0});
    // A module keeps at most this much of a line; a longer one is dropped whole at its CR.
    constexpr std::size_t kLineLimit = 1024;
    const double byteMs = lineBaud > 0 ? 10000.0 / static_cast<double>(lineBaud) : CharMs();
    double arrived = std::max(receivedUntil_, now);
    for (char byte : bytes) {
        arrived += byteMs;
        if (byte != CR) {
            if (lineBuffer_.size() < kLineLimit) lineBuffer_ += byte;
            else lineOverflow_ = true;
            continue;
        }
        std::string line = std::move(lineBuffer_);
        lineBuffer_.clear();
        bool overflow = lineOverflow_;
        lineOverflow_ = false;
        if (!overflow && !line.empty()) TakeLine(line, arrived, lineBaud);
        if (line_.master < 0) return;  // a module hung up
    }
    receivedUntil_ = arrived;
}

void Simulator::TakeLine(const std::string& line, double commandEnd, long lineBaud) {
    bool changed = false;
    for (Module& module : options_.modules) {
        // A module at another rate hears noise, never a frame.
        if (lineBaud > 0 && !module.Hears(lineBaud)) continue;
        const double charMs =
            module.baudBound ? 10000.0 / static_cast<double>(module.Rs485Baud()) : 0;
        auto answer = module.Answer(line);
        if (!answer) continue;
        if (answer->hangUp) {
            HangUp(*answer->hangUp);
            break;
        }
        changed = changed || answer->settingsChanged;
        double ready =
            commandEnd + static_cast<double>(answer->latencyMs.value_or(options_.latencyMs) +
                                             answer->extraLatencyMs);
        std::string& bytes = answer->bytes;
        if (answer->splitGapMs > 0 && bytes.size() >= 2) {
            std::size_t at = answer->splitAt < 0 ? bytes.size() / 2
                                                 : std::min(bytes.size(), static_cast<std::size_t>(answer->splitAt));
            queue_.push_back({bytes.substr(0, at), ready, 0, charMs});
            queue_.push_back(
                {bytes.substr(at), 0, static_cast<double>(answer->splitGapMs), charMs});
        } else {
            queue_.push_back({bytes, ready, 0, charMs});
        }
    }
    if (changed) WriteState();
}

void Simulator::WriteState() {
    if (options_.statePath.empty()) return;
    const std::string temporary = options_.statePath + ".tmp." + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        for (const Module& module : options_.modules) file << module.Describe() << '\n';
        if (!file.flush()) {
            log_.Event("error cannot write " + temporary);
            return;
        }
    }
    if (std::rename(temporary.c_str(), options_.statePath.c_str()) != 0)
        log_.Event("error " + SystemError("cannot replace " + options_.statePath));
}
