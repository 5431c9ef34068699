// A flood at 115200 bit/s into each of the three windows that read the port. The scan and the
// configuration dialog end by themselves, telling the flood as noise: their figure is the time
// from the start to that end. The terminal stays open, each command's reply line saying
// "Noise!": for KV_BENCH_FLOOD_SECONDS (default 30), the process's memory growth, the most text
// the port held, and the longest time a posted event waited (the window answering).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "ScanRange.h"
#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/MessageBox.h"
#include "config/Config.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"
#include "terminal/Terminal.h"

namespace {

// Growth is the difference between two readings, while the other two fields keep the largest value
// sampled during the flood.
struct FloodFigures {
    long rssGrowthKiB = 0;
    std::size_t mostText = 0;
    double longestWaitMs = 0;
};

FloodFigures Flood(QObject* window, long seconds) {
    FloodFigures figures;
    bench::RunFor(500);
    const long rss0 = bench::RssKiB();
    const double end = bench::NowMs() + static_cast<double>(seconds) * 1000.0;
    while (bench::NowMs() < end) {
        bool handled = false;
        const double posted = bench::NowMs();
        double handledAt = posted;
        QMetaObject::invokeMethod(window, [&] { handled = true; handledAt = bench::NowMs(); }, Qt::QueuedConnection);
        bench::RunUntil([&] { return handled; }, 5000);
        figures.longestWaitMs = std::max(figures.longestWaitMs, (handled ? handledAt : bench::NowMs()) - posted);
        figures.mostText = std::max(figures.mostText, static_cast<std::size_t>(AKV4872->ComDrv1->CountRx()));
        bench::RunFor(100);
    }
    figures.rssGrowthKiB = bench::RssKiB() - rss0;
    return figures;
}

void Print(const char* window, const FloodFigures& f) {
    std::printf("%-22s memory growth %ld KiB, most received text %zu bytes, longest wait of an event %.1f ms\n",
                window, f.rssGrowthKiB, f.mostText, f.longestWaitMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetMessageHandler([](QWidget*, const MessageRequest&) {});
    const long seconds = bench::EnvNumber("KV_BENCH_FLOOD_SECONDS", 30);
    SimProcess sim({"--module", "addr=1", "--baud", "115200"});
    if (!sim.Started()) {
        std::printf("flood: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    CreateForms();
    TComDrvA& port = *AKV4872->ComDrv1;
    port.SetPortName(sim.ComName());
    port.SetBaudRateValue(115200);

    sim.Control("flood on");
    bench::RunFor(200);
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [] { bench::ConfirmWholeBusWhenAsked(); });
    driver.start();
    double start = bench::NowMs();
    AKV4872->SpeedButton4Click();  // returns once the scan has ended
    bench::RunUntil([&] { return !port.Connected(); }, 30000);
    const double scanMs = bench::NowMs() - start;
    driver.stop();

    AConfig->AttachPort(port);
    AConfig->SetModuleName("4872");
    AConfig->Sequencer->DeviceAddress = 1;
    start = bench::NowMs();
    AConfig->show();
    bench::RunUntil([] { return !AConfig->isVisible(); }, 30000);
    const double configMs = bench::NowMs() - start;
    bench::RunUntil([&] { return !port.Connected(); }, 5000);

    ATerminal->AttachPort(&port);
    ATerminal->show();
    ATerminal->Edit1->setText("$01M");
    ATerminal->Button1->click();
    const FloodFigures terminal = Flood(ATerminal, seconds);
    ATerminal->close();
    sim.Control("flood off");

    std::printf("flood at 115200: the scan ended as noise after %.0f ms, the configuration dialog "
                "after %.0f ms (goal: by itself, within a second or two)\n",
                scanMs, configMs);
    Print("terminal", terminal);
    std::printf("flood %ld s at 115200 into the terminal: most received text %zu bytes (bound %zu), "
                "memory growth %ld KiB, longest event wait %.0f ms (goal: bounded, answering)\n",
                seconds, terminal.mostText, TComDrvA::RxTextLimit, terminal.rssGrowthKiB,
                terminal.longestWaitMs);
    DestroyForms();
    return 0;
}
