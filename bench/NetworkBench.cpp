// A network port against the same line reached directly, in one run: ser2net (RFC 2217, on
// loopback) in front of the simulator's pseudo-terminal. A silent scan of 0-63 at 9600 baud
// (ReplyTimeOut 80, RxDelimitTime 50) each way, timed from Start to the scan's end, and
// KV_BENCH_RUNS terminal round trips (default 200) each way (TerminalRoundTrip.h). Goals: the
// scan through the server at most 1.05 times the direct one; the terminal's round-trip error
// p95 within 2 ms of the wire on both.
#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "TerminalRoundTrip.h"
#include "app/BusScan.h"
#include "components/MessageBox.h"
#include "platform/CommDeviceNetwork.h"
#include "serial/ComDrvA.h"
#include "support/Ser2netProcess.h"
#include "support/SimProcess.h"

namespace {

constexpr double ScanGoal = 1.05;
constexpr double ErrorGoalMs = 2;

std::unique_ptr<TComDrvA> PortTo(const std::string& url) {
    return std::make_unique<TComDrvA>(
        nullptr, CreateNetworkCommDevice(), SystemTicks(),
        [url](const std::string&) { return std::optional<std::string>(url); });
}

void SetLine(TComDrvA& port, const std::string& comName) {
    port.SetPortName(comName);
    port.SetBaudRateValue(9600);
    port.SetReplyTimeOut(80);
    port.SetRxDelimitTime(50);
}

// Seconds for the scan of 0-63, or a negative number when it did not run to its end.
double ScanSeconds(TComDrvA& port) {
    if (!port.Connect()) {
        std::printf("network: port did not open: %s\n", port.LastErrorText().c_str());
        return -1;
    }
    TBusScan scan(port);
    QEventLoop loop;
    QObject::connect(&scan, &TBusScan::Ended, &loop, &QEventLoop::quit);
    const double start = bench::NowMs();
    if (!scan.Start(0, 63)) return -1;
    loop.exec();
    const double seconds = (bench::NowMs() - start) / 1000.0;
    scan.Stop();
    scan.Step();
    return scan.ScanOutcome == TBusScan::TScanOutcome::RangeDone ? seconds : -1;
}

void PrintTrips(const char* what, const bench::RoundTrips& trips) {
    std::printf(
        "%s: wire round trip median %.1f ms, shown median %.1f ms; error median %.1f ms, p95 "
        "|error| "
        "%.1f ms; command to the line p95 %.1f ms, reply's last byte to its tick p95 %.1f ms\n",
        what, bench::Median(trips.wire), bench::Median(trips.shown), bench::Median(trips.error),
        bench::Quantile(trips.absoluteError, 0.95), bench::Quantile(trips.outbound, 0.95),
        bench::Quantile(trips.inbound, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long runs = bench::EnvNumber("KV_BENCH_RUNS", 200);
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::printf("message: %s\n", m.text.toLocal8Bit().constData());
    });
    if (!Ser2netProcess::Installed()) {
        std::printf("network: ser2net is not installed (scripts/setup installs it)\n");
        return 1;
    }
    // The one module keeps silent through the scans and answers the terminal.
    SimProcess sim({"--module", "addr=1", "--baud", "9600"});
    if (!sim.Started()) {
        std::printf("network: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    if (!sim.Control("set addr=1 silent=1")) {
        std::printf("network: the simulator did not take its control line\n");
        return 1;
    }
    Ser2netProcess server(sim.DevicePath());
    if (!server.Start()) {
        std::printf("network: %s\n", server.Failure().c_str());
        return 1;
    }

    TComDrvA direct;
    SetLine(direct, sim.ComName());
    const double directScan = ScanSeconds(direct);
    auto network = PortTo(server.Rfc2217Url());
    SetLine(*network, "COM99");
    const double networkScan = ScanSeconds(*network);
    if (directScan < 0 || networkScan < 0) {
        std::printf("network: a scan did not run to its end\n");
        return 1;
    }
    std::printf("silent scan 0-63: direct %.2f s, through ser2net %.2f s\n", directScan,
                networkScan);

    sim.Control("set addr=1 silent=0");
    const bench::RoundTrips directTrips =
        bench::MeasureTerminalRoundTrips(sim, direct, runs, sim.Log().size());
    direct.Disconnect();
    const bench::RoundTrips networkTrips =
        bench::MeasureTerminalRoundTrips(sim, *network, runs, sim.Log().size());
    network->Disconnect();
    for (const bench::RoundTrips* trips : {&directTrips, &networkTrips})
        if (!trips->failure.empty()) {
            std::printf("network: terminal round trips: %s\n", trips->failure.c_str());
            return 1;
        }
    PrintTrips("direct", directTrips);
    PrintTrips("through ser2net", networkTrips);
    const double directP95 = bench::Quantile(directTrips.absoluteError, 0.95);
    const double networkP95 = bench::Quantile(networkTrips.absoluteError, 0.95);
    std::printf("round-trip error p95: direct %.1f ms, through ser2net %.1f ms (ratio %.2f)\n",
                directP95, networkP95, directP95 > 0 ? networkP95 / directP95 : 0.0);
    std::printf(
        "network port: scan ratio %.3f (goal <= %.2f), round-trip error p95 %.1f ms (goal <= %.0f "
        "ms)\n",
        networkScan / directScan, ScanGoal, networkP95, ErrorGoalMs);
    return 0;
}
