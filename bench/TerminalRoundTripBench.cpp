// Terminal round trip: the milliseconds the terminal shows on each reply line against the round
// trip in the simulator's wire log, over KV_BENCH_RUNS commands (default 200) at 9600 baud
// (TerminalRoundTrip.h).
#include <QApplication>

#include <cstdio>

#include "BenchSupport.h"
#include "TerminalRoundTrip.h"
#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"

// Runs the measurement against one simulated module at address 1 and prints medians and tails of
// the result. The exit code is 1 when the simulator does not start or the measurement reports a
// failure. A missed goal still exits with 0, so it shows only in the printed figures.
int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this has to come first; a value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long runs = bench::EnvNumber("KV_BENCH_RUNS", 200);
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::printf("message: %s\n", m.text.toLocal8Bit().constData());
    });

    SimProcess sim({"--module", "addr=1", "--baud", "9600"});
    if (!sim.Started()) {
        std::printf("terminal round trip: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    TComDrvA port;
    port.SetPortName(sim.ComName());
    port.SetReplyTimeOut(80);
    port.SetRxDelimitTime(50);
    const bench::RoundTrips trips = bench::MeasureTerminalRoundTrips(sim, port, runs);
    // After a failure the vectors can be empty or of unequal length, so no figures are printed
    // from them.
    if (!trips.failure.empty()) {
        std::printf("terminal round trip: %s\n", trips.failure.c_str());
        return 1;
    }
    std::printf("command written to simulator read: median %.1f ms, p95 %.1f ms\n",
                bench::Median(trips.outbound), bench::Quantile(trips.outbound, 0.95));
    std::printf("reply's last byte to the tick that saw it: median %.1f ms, p95 %.1f ms\n",
                bench::Median(trips.inbound), bench::Quantile(trips.inbound, 0.95));
    std::printf("wire round trip: median %.1f ms, shown: median %.1f ms, %zu commands\n",
                bench::Median(trips.wire), bench::Median(trips.shown), trips.shown.size());
    std::printf("error shown - wire: min %.1f, median %.1f, p95 %.1f, max %.1f ms\n",
                bench::Quantile(trips.error, 0), bench::Median(trips.error), bench::Quantile(trips.error, 0.95),
                bench::Quantile(trips.error, 1));
    // The signed median shows a lasting offset, the absolute values the spread: errors of -2, 0
    // and 2 ms have a median of 0, yet two of the three are 2 ms off.
    std::printf("terminal round-trip error: median %.1f ms, p95 |error| %.1f ms (goal: p95 <= 2 ms)\n",
                bench::Median(trips.error), bench::Quantile(trips.absoluteError, 0.95));
    return 0;
}
