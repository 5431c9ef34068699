// The quick search against the standard one, through the scan that the windows and the
// command line share, against the simulator.
//
// 1. 0-255 at 9600 bit/s (ReplyTimeOut 80, RxDelimitTime 50) on the demo bus with its modules
//    answering after 2 to 60 ms and one more module that answers after 500 ms: both searches
//    in one run, their rows (which must be the same) and the ratio of their times.
//    Goal: quick / standard <= 0.35.
// 2. The eight rates of the port setup searched at once by the quick search, against eight
//    standard searches of one rate each (their time is the sum of eight single-rate runs).
//    Goal: under 2 minutes at a ratio of 0.35 or better.
// KV_BENCH_RATES=0 leaves out the second part (it takes about ten minutes).
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "serial/LineTiming.h"
#include "support/SearchRun.h"
#include "support/SimProcess.h"

namespace {

constexpr double RatioGoal = 0.35;
constexpr double RatesGoalSeconds = 120;

SearchRun Search(const SimProcess& sim, TSearchMode mode, std::vector<std::uint32_t> rates) {
    SearchRun run = RunSearch(sim.ComName(), mode, 0, 255, std::move(rates));
    if (!run.ended) std::printf("search: a search did not run to its end\n");
    run.rows = Sorted(run.rows);
    return run;
}

std::string RowsText(const std::vector<SearchRow>& rows) {
    std::string text;
    for (const SearchRow& row : rows)
        text += " " + std::to_string(row.address) + (row.checkSum ? "c" : "") + "@" +
                std::to_string(row.baud);
    return text.empty() ? " (none)" : text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The demo bus (tools/sim/demo-bus.txt) with latencies from 2 to 60 ms, and a module that
    // answers after 500 ms in the middle of the range.
    SimProcess demo({"--module", "addr=1,name=4872,checksum=0,latency=2", "--module",
                     "addr=3,name=4872,checksum=1,latency=14", "--module",
                     "addr=16,name=7305,checksum=0,latency=26", "--module",
                     "addr=32,name=4872,checksum=1,latency=38", "--module",
                     "addr=32,name=4872,checksum=0,latency=49", "--module",
                     "addr=255,name=7019,checksum=1,latency=60", "--module",
                     "addr=128,name=4872,checksum=0,latency=500"});
    if (!demo.Started()) {
        std::printf("search: simulator did not start: %s\n", demo.Failure().c_str());
        return 1;
    }
    const SearchRun standard = Search(demo, TSearchMode::Standard, {9600});
    const SearchRun quick = Search(demo, TSearchMode::Quick, {9600});
    std::printf("standard search 0-255 at 9600: %.1f s, rows%s\n", standard.seconds,
                RowsText(standard.rows).c_str());
    std::printf("quick search    0-255 at 9600: %.1f s, rows%s\n", quick.seconds,
                RowsText(quick.rows).c_str());
    const bool same = standard.rows == quick.rows && standard.rows.size() == 7;
    const double ratio = quick.seconds / standard.seconds;

    if (bench::EnvNumber("KV_BENCH_RATES", 1) != 0) {
        // One module at each rate, bound to it.
        std::vector<std::string> arguments;
        const std::vector<std::uint32_t> rates(SetupBaudRates.begin(), SetupBaudRates.end());
        for (std::size_t i = 0; i < rates.size(); ++i) {
            arguments.push_back("--module");
            arguments.push_back("addr=" + std::to_string(10 + 30 * i) + ",baud=" +
                                std::to_string(rates[i]) + ",latency=" + std::to_string(2 + 8 * i));
        }
        SimProcess bus(arguments);
        if (!bus.Started()) {
            std::printf("search: simulator did not start: %s\n", bus.Failure().c_str());
            return 1;
        }
        const SearchRun all = Search(bus, TSearchMode::Quick, rates);
        double separate = 0;
        std::vector<SearchRow> separateRows;
        for (std::uint32_t rate : rates) {
            const SearchRun one = Search(bus, TSearchMode::Standard, {rate});
            std::printf("standard search at %6u: %.1f s, rows%s\n", rate, one.seconds,
                        RowsText(one.rows).c_str());
            separate += one.seconds;
            separateRows.insert(separateRows.end(), one.rows.begin(), one.rows.end());
        }
        separateRows = Sorted(separateRows);
        std::printf("quick search of the eight rates: %.1f s, rows%s\n", all.seconds,
                    RowsText(all.rows).c_str());
        std::printf(
            "eight standard searches: %.1f s; ratio %.3f; rows %s\n", separate,
            all.seconds / separate,
            all.rows == separateRows && all.rows.size() == rates.size() ? "the same" : "DIFFER");
        std::printf("eight rates: quick %.1f s (goal < %.0f s), ratio %.3f (goal <= %.2f)\n",
                    all.seconds, RatesGoalSeconds, all.seconds / separate, RatioGoal);
    }
    std::printf("quick / standard at 9600: %.3f (goal <= %.2f); rows %s\n", ratio, RatioGoal,
                same ? "the same" : "DIFFER");
    return same ? 0 : 1;
}
