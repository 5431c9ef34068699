// Idle cost: a real kv4872 process under the offscreen platform with its main window shown and
// its 10 ms timers running; its CPU time (user + system, /proc/<pid>/stat) as a share of one
// core over KV_BENCH_SECONDS (default 30) after KV_BENCH_SETTLE seconds (default 3) of start-up.
#include <unistd.h>

#include <cstdio>

#include "BenchSupport.h"

int main() {
    const long seconds = bench::EnvNumber("KV_BENCH_SECONDS", 30);
    const long settle = bench::EnvNumber("KV_BENCH_SETTLE", 3);
    const pid_t pid = bench::Spawn(KV_PROGRAM, {}, {"QT_QPA_PLATFORM=offscreen"});
    if (pid < 0) {
        std::printf("idle: cannot start %s\n", KV_PROGRAM);
        return 1;
    }
    sleep(static_cast<unsigned>(settle));
    const double cpu0 = bench::CpuMs(pid), wall0 = bench::NowMs();
    sleep(static_cast<unsigned>(seconds));
    const double cpu1 = bench::CpuMs(pid), wall1 = bench::NowMs();
    const long rss = bench::RssKiB(pid);
    bench::Finish(pid);
    if (cpu0 < 0 || cpu1 < 0) {
        std::printf("idle: the program ended early\n");
        return 1;
    }
    const double share = 100.0 * (cpu1 - cpu0) / (wall1 - wall0);
    std::printf("kv4872 idle: %.0f ms CPU in %.1f s, resident %ld KiB\n", cpu1 - cpu0,
                (wall1 - wall0) / 1000.0, rss);
    std::printf("idle CPU: %.3f %% of one core over %ld s (goal <= 0.5 %%)\n", share, seconds);
    return 0;
}
