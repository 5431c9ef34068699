// Idle cost: a real kv4872 process under the offscreen platform with its main window shown and
// its 10 ms timers running; its CPU time (user + system, /proc/<pid>/stat) as a share of one
// core over KV_BENCH_SECONDS (default 30) after KV_BENCH_SETTLE seconds (default 3) of start-up.
// The same is measured for a bare Qt window with one 10 ms timer, the floor that the cost of a
// timer wake-up on this machine sets.
#include <unistd.h>

#include <cstdio>

#include "BenchSupport.h"

namespace {

// The share of one core (in %) that `program` uses while it idles; negative when it ended early.
double IdleShare(const char* program, const char* name, long seconds, long settle) {
    const pid_t pid = bench::Spawn(program, {}, {"QT_QPA_PLATFORM=offscreen"});
    if (pid < 0) return -1;
    sleep(static_cast<unsigned>(settle));
    const double cpu0 = bench::CpuMs(pid), wall0 = bench::NowMs();
    sleep(static_cast<unsigned>(seconds));
    const double cpu1 = bench::CpuMs(pid), wall1 = bench::NowMs();
    const long rss = bench::RssKiB(pid);
    bench::Finish(pid);
    if (cpu0 < 0 || cpu1 < 0) return -1;
    std::printf("%s idle: %.0f ms CPU in %.1f s, resident %ld KiB\n", name, cpu1 - cpu0,
                (wall1 - wall0) / 1000.0, rss);
    return 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
}

}  // namespace

int main() {
    const long seconds = bench::EnvNumber("KV_BENCH_SECONDS", 30);
    const long settle = bench::EnvNumber("KV_BENCH_SETTLE", 3);
    const double floor = IdleShare(KV_BARE_TIMER, "bare window with a 10 ms timer", seconds, settle);
    const double share = IdleShare(KV_PROGRAM, "kv4872", seconds, settle);
    if (floor < 0 || share < 0) {
        std::printf("idle: a program could not be started or ended early\n");
        return 1;
    }
    std::printf("idle CPU: %.3f %% of one core over %ld s (goal <= 0.5 %%; bare window with a "
                "10 ms timer: %.3f %%)\n",
                share, seconds, floor);
    return 0;
}
