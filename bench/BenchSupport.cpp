/*
 * Measures other processes through /proc and runs them as children for the benchmark programs. CPU
 * time, context switches and memory are read as text from the kernel's per-process files, and
 * rates come from two such readings set against the monotonic clock. A child is started with its
 * standard error silenced and, if asked, its standard output on a pipe; the caller reads lines
 * from that pipe with a deadline and later ends and reaps the child. No state is kept between
 * calls, so the caller owns the pid and the pipe's reading end.
 */
#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

// POSIX leaves it to the program to declare this variable; Spawn copies the inherited environment
// from it.
extern char** environ;

namespace bench {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

namespace {

// Pid 0 stands for the calling process, so 0 with "stat" gives /proc/self/stat and 42 gives
// /proc/42/stat.
std::string ProcPath(pid_t pid, const char* entry) {
    return pid == 0 ? std::string("/proc/self/") + entry
                    : "/proc/" + std::to_string(pid) + "/" + entry;
}

}  // namespace

// Adds up the first number of each thread's schedstat; threads that have ended are no longer
// listed and drop out of that sum. Gives -1 when the stat file of the fall-back cannot be read
// either.
double CpuMs(pid_t pid) {
    // The scheduler's own account (nanoseconds, every thread) is finer than the 10 ms clock
    // ticks of /proc/<pid>/stat; that one is the fall-back where schedstat is missing.
    const std::string tasks = ProcPath(pid, "task");
    if (DIR* directory = opendir(tasks.c_str())) {
        double total = 0;
        bool any = false;
        while (dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double runNs = 0;
            // A thread may end between the listing and this read; its file then yields nothing and
            // the thread is skipped.
            if (stat >> runNs) {
                total += runNs / 1e6;
                any = true;
            }
        }
        closedir(directory);
        if (any) return total;
    }
    std::ifstream file(ProcPath(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold blanks: count fields after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skipping ") " puts the stream at field 3, the state, which is why the count starts at 3.
    // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 at 100 ticks a second
    // make 3000 ms.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stod(field);
        if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

struct ThreadAccount {
    double runMs = 0;
    long voluntary = 0, involuntary = 0;
};

// Keyed by thread id as text, so that two snapshots can be matched thread by thread. The map is
// empty when the task directory cannot be opened, which WatchIdling takes as the end of the
// process.
std::map<std::string, ThreadAccount> ThreadAccounts(pid_t pid) {
    std::map<std::string, ThreadAccount> accounts;
    const std::string tasks = ProcPath(pid, "task");
    DIR* directory = opendir(tasks.c_str());
    if (directory == nullptr) return accounts;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        ThreadAccount& account = accounts[entry->d_name];
        const std::string thread = tasks + "/" + entry->d_name;
        std::ifstream schedstat(thread + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs) account.runMs = runNs / 1e6;
        std::ifstream status(thread + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The match is anchored at the line's start, which keeps "nonvoluntary..." from
            // passing as "voluntary..."; 24 and 27 are the lengths of the two labels.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                account.voluntary = std::atol(line.c_str() + 24);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                account.involuntary = std::atol(line.c_str() + 27);
        }
    }
    closedir(directory);
    return accounts;
}

}  // namespace

Idling WatchIdling(pid_t pid, long seconds) {
    const auto before = ThreadAccounts(pid);
    const double wall0 = NowMs();
    sleep(static_cast<unsigned>(seconds));
    const auto after = ThreadAccounts(pid);
    // Rates are divided by the measured time, not by the seconds asked for, since sleep can
    // overrun or be cut short by a signal.
    const double wallMs = NowMs() - wall0;
    Idling idling;
    // Signal 0 delivers nothing and just tests that the pid exists. The result returned here still
    // has valid at false.
    if (after.empty() || kill(pid, 0) != 0) return idling;
    double runMs = 0, voluntary = 0, involuntary = 0;
    for (const auto& [thread, account] : after) {
        const auto earlier = before.find(thread);
        // A thread born within the stretch has no earlier account and counts from zero.
        const ThreadAccount start = earlier != before.end() ? earlier->second : ThreadAccount{};
        runMs += account.runMs - start.runMs;
        voluntary += static_cast<double>(account.voluntary - start.voluntary);
        involuntary += static_cast<double>(account.involuntary - start.involuntary);
    }
    // 30 voluntary switches in 10000 ms give 3 a second; 50 ms of run time in the same stretch
    // gives a share of 0.5 %.
    idling.wakeUps = voluntary * 1000.0 / wallMs;
    idling.preemptions = involuntary * 1000.0 / wallMs;
    idling.cpuShare = runMs / wallMs * 100.0;
    idling.valid = true;
    return idling;
}

long RssKiB(pid_t pid) {
    std::ifstream file(ProcPath(pid, "status"));
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Takes a copy because it sorts. For 10, 20, 30, 40 and q 0.95 the position is 2.85, so the result
// is 30 + 10 * 0.85 = 38.5.
double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    // Clamped for q = 1, where the position is the last index and there is no value above it.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would look like one of its own.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Trailing text rejects the whole value: "30s" gives the fallback, not 30.
    if (errno != 0 || *end != '\0') return fallback;
    return value;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int* outputFd) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const auto& added : environment) {
        // The '=' belongs to the compared prefix, so adding "PATH=x" replaces PATH and leaves
        // PATHEXT alone. Additions must have the NAME=value form.
        const auto name = added.substr(0, added.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(added);
    }
    // These arrays hold bare pointers into program, arguments and env, so none of those strings
    // may change or go away before posix_spawn returns.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The programs' own warnings would get between the figures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (outputFd != nullptr) {
        // Both ends close on exec, but the copy that dup2 makes as standard output does not, so
        // that copy is what the child keeps.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (outputFd != nullptr) {
        // With the parent's writing end left open, a reader would never see end of file after the
        // child exits.
        close(pipeFds[1]);
        *outputFd = pipeFds[0];
    }
    return error == 0 ? pid : -1;
}

void Finish(pid_t pid) {
    // Spawn's -1 may be passed in; kill would take 0 or -1 as a whole group of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Polls every 10 ms for up to about 3 s before resorting to SIGKILL; the waitpid that succeeds
    // also reaps the child.
    for (int waited = 0; waited < 300; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    const double deadline = NowMs() + timeoutMs;
    char byte = 0;
    while (true) {
        const double left = deadline - NowMs();
        if (left <= 0) return {};
        pollfd entry{fd, POLLIN, 0};
        // Rounded up, so that a remainder of 0.4 ms waits instead of spinning with a zero timeout.
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&entry, 1, static_cast<int>(left) + 1) <= 0) continue;
        // One byte at a time, so nothing after the newline is taken from the pipe and the next
        // call starts at the next line. End of file or an error drops a partial line.
        const ssize_t n = read(fd, &byte, 1);
        if (n <= 0) return {};
        if (byte == '\n') return line;
        line += byte;
    }
}

}  // namespace bench
