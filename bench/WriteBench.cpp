// A long command to a slow reader: the window thread's event loop while a 4 KB command goes out
// at 9600 bit/s through the port link, and kv4872-cli's answer to Ctrl-C while such a command
// is on its way.
//
// The first runs the component in this process on a device of the bench's own: a pipe of one
// page whose reader takes 96 bytes every 100 ms (9600 bit/s) and is still 2 KB behind when the
// command starts, so half of it waits for room and drains by the pipe's write notifier, as a
// tty's does. A 1 ms timer on the event loop records the longest gap between its ticks.
//
// The second starts kv4872-cli send on a pseudo-terminal of the bench's own (named COM9 in a
// port map of its own), whose far end reads 96 bytes every 100 ms, sends SIGINT a second into
// the command and times the program's end.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "serial/ComDrvA.h"

namespace {

constexpr std::size_t CommandBytes = 4096;

// Reads 96 bytes every 100 ms until told to stop.
void SlowReader(int fd, std::atomic<bool>& stop, std::atomic<std::size_t>& read) {
    char buffer[96];
    while (!stop) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) read += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The writing end of a pipe as a serial device: nothing arrives, everything written waits in
// the pipe for the reader.
class PipeDevice : public CommDevice {
public:
    explicit PipeDevice(int fd) : fd_(fd) {}
    bool Open(const std::string&) override { return open_ = true; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    bool Configure(const LineSettings&) override { return true; }
    bool SetQueueSizes(std::uint32_t, std::uint32_t) override { return true; }
    bool Purge(bool, bool) override { return true; }
    bool GetQueueCounts(QueueCounts& counts) override {
        counts = {};
        return true;
    }
    std::ptrdiff_t Read(char*, std::size_t) override { return 0; }
    std::ptrdiff_t Write(const char* data, std::size_t length, unsigned) override {
        const ssize_t n = ::write(fd_, data, length);
        return n >= 0 ? n : (errno == EAGAIN ? 0 : -1);
    }
    bool GetModemLines(unsigned& lines) override {
        lines = 0;
        return true;
    }
    int WritableDescriptor() const override { return open_ ? fd_ : -1; }

private:
    int fd_;
    bool open_ = false;
};

// The longest gap between two ticks of a 1 ms timer while the command drains, in ms over the
// timer's own millisecond; negative when it could not be measured.
double LongestStall(double& sendMs, double& drainSeconds) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    const std::string behind(2048, '-');
    if (::write(pipeFds[1], behind.data(), behind.size()) != static_cast<ssize_t>(behind.size()))
        return -1;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> read{0};
    std::thread reader(SlowReader, pipeFds[0], std::ref(stop), std::ref(read));

    TComDrvA port(nullptr, std::make_unique<PipeDevice>(pipeFds[1]), SystemTicks(),
                  [](const std::string&) { return std::optional<std::string>("pipe"); });
    port.SetBaudRateValue(9600);
    double longest = -1;
    if (port.Connect()) {
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last > 0) longest = std::max(longest, (now - last) / 1e6 - 1);
            last = now;
        });
        bool failed = false;
        QObject::connect(&port, &TComDrvA::SendFailed, [&] { failed = true; });
        const std::string command = "$01" + std::string(CommandBytes - 4, 'A') + "\r";
        clock.start();
        tick.start();
        QTimer::singleShot(0, [&] {
            const qint64 before = clock.nsecsElapsed();
            port.SendString(command);
            sendMs = (clock.nsecsElapsed() - before) / 1e6;
        });
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (read >= behind.size() + command.size() || failed || clock.elapsed() > 20000)
                QCoreApplication::quit();
        });
        watch.start();
        QCoreApplication::exec();
        drainSeconds = clock.elapsed() / 1000.0;
        if (failed || read < behind.size() + command.size()) longest = -1;
    }
    port.Disconnect();
    stop = true;
    reader.join();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return longest;
}

// ms from SIGINT to the end of kv4872-cli send, a second into a 4 KB command to a slow reader;
// negative when it could not be measured.
double CtrlCAnswer(int& status) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    const std::string slave = ::ptsname(master);
    char directory[] = "/tmp/kv4872-write-bench-XXXXXX";
    if (!::mkdtemp(directory)) return -1;
    const std::filesystem::path map = std::filesystem::path(directory) / "ports";
    std::filesystem::create_directories(map);
    std::filesystem::create_symlink(slave, map / "COM9");
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> read{0};
    std::thread reader(SlowReader, master, std::ref(stop), std::ref(read));

    const std::string command = "$01" + std::string(CommandBytes - 4, 'A');
    int output = -1;  // the command's line, not shown here
    const pid_t pid = bench::Spawn(KV4872_CLI, {"send", "COM9", command},
                                   {"KV4872_PORT_MAP=" + map.string()}, &output);
    double answer = -1;
    if (pid > 0) {
        // Until the command is on its way.
        for (int i = 0; i < 100 && read == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double sent = bench::NowMs();
        ::kill(pid, SIGINT);
        int wstatus = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
                answer = bench::NowMs() - sent;
                status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (answer < 0) bench::Finish(pid);
    }
    stop = true;
    reader.join();
    if (output >= 0) ::close(output);
    ::close(master);
    std::filesystem::remove_all(directory);
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    double sendMs = 0, drainSeconds = 0;
    const double stall = LongestStall(sendMs, drainSeconds);
    if (stall < 0) {
        std::printf("write: the command did not go out to the slow reader\n");
        return 1;
    }
    std::printf("a 4 KB command at 9600 bit/s to a reader 2 KB behind: drained in %.1f s, "
                "SendString returned in %.2f ms\n",
                drainSeconds, sendMs);
    int status = -1;
    const double answer = CtrlCAnswer(status);
    if (answer < 0) {
        std::printf("write: kv4872-cli did not end after SIGINT\n");
        return 1;
    }
    std::printf("kv4872-cli send, Ctrl-C a second into the command: ended in %.1f ms, status %d\n",
                answer, status);
    std::printf("write: longest event loop stall %.2f ms (goal <= 5 ms), Ctrl-C answered in %.1f ms "
                "(goal <= 100 ms)\n",
                stall, answer);
    return 0;
}
