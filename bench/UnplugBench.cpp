// The far end goes away under an open terminal (the simulator hangs up, as a pulled USB adapter
// does): the program's CPU and wake-ups while the device is gone, against the same terminal
// idle on the live port a moment before. A dead tty reads as ready for ever; a program that
// keeps watching it spins. KV_BENCH_SECONDS (default 30) each, after KV_BENCH_SETTLE (default
// 12, past the rest of the text cursor's blinking).
#include <unistd.h>

#include <cstdio>

#include "BenchSupport.h"
#include "support/SimProcess.h"

int main() {
    const long seconds = bench::EnvNumber("KV_BENCH_SECONDS", 30);
    const long settle = bench::EnvNumber("KV_BENCH_SETTLE", 12);
    SimProcess sim({"--module", "addr=1", "--baud", "9600"});
    if (!sim.Started()) {
        std::printf("unplug: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    int output = -1;
    const pid_t pid = bench::Spawn(KV_WINDOW_PROBE, {"terminal", sim.ComName()}, {}, &output);
    if (pid < 0 || bench::ReadLine(output, 30000) != "READY") {
        std::printf("unplug: the terminal did not open on %s\n", sim.ComName().c_str());
        bench::Finish(pid);
        return 1;
    }
    sleep(static_cast<unsigned>(settle));
    const bench::Idling present = bench::WatchIdling(pid, seconds);
    if (!sim.Control("hangup")) {
        std::printf("unplug: the simulator did not hang up\n");
        bench::Finish(pid);
        return 1;
    }
    sleep(static_cast<unsigned>(settle));
    const bench::Idling gone = bench::WatchIdling(pid, seconds);
    bench::Finish(pid);
    close(output);
    if (!present.valid || !gone.valid) {
        std::printf("unplug: the program ended early\n");
        return 1;
    }
    std::printf("terminal, device present: %.1f wake-ups/s, %.3f %% of a core\n", present.wakeUps,
                present.cpuShare);
    std::printf("terminal, device gone:    %.1f wake-ups/s, %.3f %% of a core\n", gone.wakeUps,
                gone.cpuShare);
    std::printf("unplug: %.3f %% of a core while the device is gone (goal <= 1 %%; %.3f %% while "
                "it was there)\n",
                gone.cpuShare, present.cpuShare);
    return 0;
}
