// A night of the terminal: KV_BENCH_EXCHANGES commands (default 150,000, about a night of
// "Continue Send") at 115200 bit/s against the simulator, each sent as soon as the one before
// has its reply line, with a text log file being written (in KV_BENCH_LOG_DIR, default the
// system's temporary folder). After 1,000 exchanges and at the end: the process's memory, the
// time to show a line (the append and the repaint that follows), and the exchanges a second.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"
#include "terminal/Terminal.h"

namespace {

std::uint64_t Sent(const TATerminal& terminal) {
    return terminal.Record().Statistics().Counts().sent;
}

// Sends until `total` commands have their reply lines; false when one got stuck.
bool RunTo(TATerminal& terminal, std::uint64_t total) {
    QEventLoop loop;
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    QObject::connect(terminal.RichEdit1, &QPlainTextEdit::textChanged, &loop, [&] {
        if (terminal.AwaitingReply || terminal.SendRequest) return;
        if (Sent(terminal) >= total) {
            loop.exit(0);
            return;
        }
        // The next command from the event loop, as a click would come.
        QTimer::singleShot(0, terminal.Button1, &QPushButton::click);
        stuck.start(5000);
    });
    terminal.Button1->click();
    stuck.start(5000);
    return loop.exec() == 0;
}

// Median time of showing one line and repainting, in ms.
double ShowMs(TATerminal& terminal, int lines) {
    std::vector<double> times;
    for (int i = 0; i < lines; ++i) {
        const double start = bench::NowMs();
        terminal.AddLine("14:7:10  " + std::to_string(i % 1000) + "ms    -->!014872");
        QCoreApplication::processEvents();
        times.push_back(bench::NowMs() - start);
    }
    return bench::Median(times);
}

struct Point {
    long rssKiB;
    double showMs, exchangesPerSecond;
};

bool Measure(TATerminal& terminal, std::uint64_t total, Point& point) {
    const std::uint64_t before = Sent(terminal);
    const double start = bench::NowMs();
    if (!RunTo(terminal, total)) return false;
    point.exchangesPerSecond =
        static_cast<double>(Sent(terminal) - before) * 1000.0 / (bench::NowMs() - start);
    point.rssKiB = bench::RssKiB();
    point.showMs = ShowMs(terminal, 500);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long exchanges = bench::EnvNumber("KV_BENCH_EXCHANGES", 150000);
    SetMessageHandler([](QWidget*, const MessageRequest& m) {
        std::printf("message: %s\n", m.text.toLocal8Bit().constData());
    });
    SimProcess sim({"--module", "addr=1", "--baud", "115200", "--latency", "1"});
    if (!sim.Started()) {
        std::printf("terminal night: simulator did not start: %s\n", sim.Failure().c_str());
        return 1;
    }
    QTemporaryDir directory(qEnvironmentVariable("KV_BENCH_LOG_DIR", QDir::tempPath()) +
                            "/kv4872-night-XXXXXX");
    TComDrvA port;
    port.SetPortName(sim.ComName());
    port.SetBaudRateValue(115200);
    port.SetReplyTimeOut(80);
    port.SetRxDelimitTime(3);
    TATerminal terminal;
    terminal.AttachPort(&port);
    terminal.show();
    const QString logPath = directory.filePath("night.log");
    if (!port.Connected() || !terminal.StartLogFile(logPath)) {
        std::printf("terminal night: the port or the log file did not open\n");
        return 1;
    }
    terminal.Edit1->setText("$01M");

    Point early{}, late{};
    const double start = bench::NowMs();
    if (!Measure(terminal, 1000, early) ||
        !Measure(terminal, static_cast<std::uint64_t>(exchanges), late)) {
        std::printf("terminal night: a command got no reply line after %llu exchanges\n",
                    static_cast<unsigned long long>(Sent(terminal)));
        return 1;
    }
    const double hours = (bench::NowMs() - start) / 3600000.0;
    const LinkCounts& counts = terminal.Record().Statistics().Counts();
    std::printf(
        "%llu exchanges in %.2f h: %llu answered, %llu time-outs; log file %s, %.1f MB, %s\n",
        static_cast<unsigned long long>(counts.sent), hours,
        static_cast<unsigned long long>(counts.answered),
        static_cast<unsigned long long>(counts.timeOuts), qPrintable(logPath),
        static_cast<double>(QFileInfo(logPath).size()) / 1e6,
        terminal.Record().Logging() ? "still being written" : "stopped");
    std::printf("lines kept by the window: %zu (at most %zu)\n", terminal.Lines().Size(),
                LineStore::KeptLines);
    std::printf(
        "after 1,000 exchanges: resident %ld KiB, a line shown in %.3f ms, %.1f exchanges/s\n",
        early.rssKiB, early.showMs, early.exchangesPerSecond);
    std::printf(
        "after %ld: resident %ld KiB, a line shown in %.3f ms, %.1f exchanges/s (the last "
        "stretch)\n",
        exchanges, late.rssKiB, late.showMs, late.exchangesPerSecond);
    std::printf(
        "terminal night: memory %.2f x (goal <= 1.50), time to show a line %.2f x (goal <= 2.00)\n",
        static_cast<double>(late.rssKiB) / static_cast<double>(early.rssKiB),
        late.showMs / early.showMs);
    terminal.close();
    return 0;
}
