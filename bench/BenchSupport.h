#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Small helpers shared by the benchmark programs. Every benchmark prints its working lines
// first and its figure, with the bound or goal it is judged against, as the last line.
namespace bench {

// CLOCK_MONOTONIC in milliseconds (the clock of the simulator's wire log).
double NowMs();

// User plus system CPU time of a process (or of this one with pid 0), in milliseconds.
double CpuMs(pid_t pid = 0);

// Resident set size of a process (or of this one), in KiB.
long RssKiB(pid_t pid = 0);

// What a process spent over a stretch of time, from the accounts of each of its threads
// (/proc/<pid>/task/*): wake-ups and preemptions a second, and its CPU time as a share (%) of
// one core. A thread that goes to sleep and is woken again counts one voluntary context
// switch: those are its wake-ups; the involuntary ones are preemptions by other work on the
// machine. Threads that end within the stretch (a pool's idle worker) are left out; `valid`
// is false when the process ended.
struct Idling {
    double wakeUps = 0, preemptions = 0, cpuShare = 0;
    bool valid = false;
};
Idling WatchIdling(pid_t pid, long seconds);

// The q-quantile (0..1) of the values, by linear interpolation; 0 for none.
double Quantile(std::vector<double> values, double q);
inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

// An integer from the environment, or the fallback when unset or not a number.
long EnvNumber(const char* name, long fallback);

// Starts a program with the given arguments and environment additions ("NAME=value"); its
// standard output goes to a pipe whose reading end is returned in outputFd (-1 to leave it).
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int* outputFd = nullptr);

// Ends a program started by Spawn (SIGTERM, then SIGKILL) and reaps it.
void Finish(pid_t pid);

// Reads one line from a file descriptor, waiting at most timeoutMs; empty when none came.
std::string ReadLine(int fd, int timeoutMs);

}  // namespace bench
