// Wake-ups and CPU of the program while its user leaves it alone, watched from outside
// (/proc/<pid>/task/*): with the port setup dialog open (it watches for ports that come and go),
// with its main window shown, with the terminal open and idle on a port (and again writing a
// log file, after one command),
// and with the configuration dialog open on a module (which checks the module each second),
// at 9600 bit/s, where the simulator hands over the reply a byte at a time as a USB adapter in
// low-latency mode does, and at 115200 bit/s, where the reply comes in one piece.
// Beside them the same figures of a bare Qt window, the floor that the toolkit and the display
// set; of one with a focused line edit, whose text cursor blinks as the terminal's command line
// does; and of one with a 10 ms timer, what a free-running poll costs.
// Each runs KV_BENCH_SECONDS (default 30) after KV_BENCH_SETTLE seconds (default 12: the
// program's text cursor stops blinking 10 s after the last key or click, the bare window's
// does not).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "support/SimProcess.h"

namespace {

// Starts a program, waits for its "READY" line when it gives one, lets it settle, and watches it.
bench::Idling Watch(const char* program, const std::vector<std::string>& arguments, bool saysReady,
                    long seconds, long settle) {
    int output = -1;
    const pid_t pid = bench::Spawn(program, arguments, {}, saysReady ? &output : nullptr);
    if (pid < 0) return {};
    if (saysReady && bench::ReadLine(output, 30000) != "READY") {
        bench::Finish(pid);
        return {};
    }
    sleep(static_cast<unsigned>(settle));
    const bench::Idling idling = bench::WatchIdling(pid, seconds);
    bench::Finish(pid);
    if (output >= 0) close(output);
    return idling;
}

void Show(const char* name, const bench::Idling& idling) {
    if (!idling.valid) {
        std::printf("%-44s did not get there or ended early\n", name);
        return;
    }
    std::printf("%-44s %7.1f wake-ups/s  %6.1f preempted/s  %6.3f %% of a core\n", name,
                idling.wakeUps, idling.preemptions, idling.cpuShare);
}

// The program on a simulated module at the given speed: with the terminal, then with the
// configuration dialog (or the dialog alone). One simulator at a time: each one names the port
// map directory for the programs started while it runs.
bool WatchOnModule(long baud, bool terminalToo, long seconds, long settle, bench::Idling& terminal,
                   bench::Idling& logging, bench::Idling& config) {
    SimProcess sim({"--module", "addr=1", "--baud", std::to_string(baud)});
    if (!sim.Started()) {
        std::printf("idle: simulator did not start: %s\n", sim.Failure().c_str());
        return false;
    }
    const std::string com = sim.ComName();
    if (terminalToo) {
        terminal = Watch(KV_WINDOW_PROBE, {"terminal", com}, true, seconds, settle);
        Show("kv4872, terminal open on the port", terminal);
        char logDirectory[] = "/tmp/kv4872-idle-XXXXXX";
        if (mkdtemp(logDirectory) != nullptr) {
            const std::string log = std::string(logDirectory) + "/terminal.log";
            logging = Watch(KV_WINDOW_PROBE, {"terminal-log", com, log}, true, seconds, settle);
            Show("  the same, writing a log file", logging);
            unlink(log.c_str());
            rmdir(logDirectory);
        }
    }
    config =
        Watch(KV_WINDOW_PROBE, {"config", com, "1", std::to_string(baud)}, true, seconds, settle);
    Show(baud == 9600 ? "kv4872, configuration dialog on a module" : "  the same at 115200 bit/s",
         config);
    return true;
}

}  // namespace

int main() {
    const long seconds = bench::EnvNumber("KV_BENCH_SECONDS", 30);
    const long settle = bench::EnvNumber("KV_BENCH_SETTLE", 12);
    const bench::Idling bare = Watch(KV_BARE_TIMER, {}, false, seconds, settle);
    Show("bare Qt window", bare);
    const bench::Idling blinking = Watch(KV_BARE_TIMER, {"edit"}, false, seconds, settle);
    Show("bare Qt window, focused line edit", blinking);
    Show("bare Qt window with a 10 ms timer", Watch(KV_BARE_TIMER, {"10"}, false, seconds, settle));
    const bench::Idling setup = Watch(KV_WINDOW_PROBE, {"setup"}, true, seconds, settle);
    Show("kv4872, port setup dialog open", setup);
    const bench::Idling rest = Watch(KV_WINDOW_PROBE, {"rest"}, true, seconds, settle);
    Show("kv4872, main window", rest);
    bench::Idling terminal, logging, config, unused, unusedLog, fastConfig;
    if (!WatchOnModule(9600, true, seconds, settle, terminal, logging, config) ||
        !WatchOnModule(115200, false, seconds, settle, unused, unusedLog, fastConfig))
        return 1;
    if (!bare.valid || !blinking.valid || !setup.valid || !rest.valid || !terminal.valid ||
        !logging.valid || !config.valid)
        return 1;
    std::printf(
        "idle wake-ups/s: port setup %.1f, main window %.1f, terminal %.1f, terminal writing a log "
        "file %.1f (goal 0 each), configuration dialog %.1f (goal <= 3; %.1f at 115200 bit/s); "
        "bare Qt window %.1f, with a focused line edit %.1f\n",
        setup.wakeUps, rest.wakeUps, terminal.wakeUps, logging.wakeUps, config.wakeUps,
        fastConfig.wakeUps, bare.wakeUps, blinking.wakeUps);
    return 0;
}
