// Start-up: from spawning the process to its main window's first paint, offscreen, as a ratio
// to a bare Qt Widgets program that shows one window. Runs each KV_BENCH_RUNS times (default 15,
// alternating) and compares the medians.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

double StartOnce(const std::string& program) {
    int output = -1;
    const double start = bench::NowMs();
    const pid_t pid = bench::Spawn(program, {}, {"QT_QPA_PLATFORM=offscreen"}, &output);
    if (pid < 0) return -1;
    const std::string line = bench::ReadLine(output, 30000);
    close(output);
    bench::Finish(pid);
    if (line.rfind("SHOWN ", 0) != 0) return -1;
    return std::stod(line.substr(6)) - start;
}

}  // namespace

int main() {
    const long runs = bench::EnvNumber("KV_BENCH_RUNS", 15);
    std::vector<double> program, bare;
    StartOnce(KV_STARTUP_PROBE);  // warm the file cache for both
    StartOnce(KV_BARE_WINDOW);
    for (long run = 0; run < runs; ++run) {
        const double a = StartOnce(KV_STARTUP_PROBE);
        const double b = StartOnce(KV_BARE_WINDOW);
        if (a < 0 || b < 0) {
            std::printf("start-up: a probe did not report its window\n");
            return 1;
        }
        program.push_back(a);
        bare.push_back(b);
    }
    const double p = bench::Median(program), b = bench::Median(bare);
    std::printf("kv4872 start to main window shown: median %.1f ms (min %.1f, max %.1f) over %ld runs\n",
                p, bench::Quantile(program, 0), bench::Quantile(program, 1), runs);
    std::printf("bare Qt Widgets window:             median %.1f ms (min %.1f, max %.1f)\n", b,
                bench::Quantile(bare, 0), bench::Quantile(bare, 1));
    std::printf("start-up: %.1f ms vs bare %.1f ms, ratio %.2f (bound: the bare program, ratio 1.00)\n",
                p, b, p / b);
    return 0;
}
