// Terminal round trip: the milliseconds the terminal shows on each reply line against the round
// trip in the simulator's wire log (first byte of the command received to the last byte of the
// reply handed to the line), over KV_BENCH_RUNS commands (default 200) at 9600 baud. The reply
// latency of the module steps through 2..11 ms so that replies land at every phase of the
// millisecond tick.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "components/MessageBox.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"
#include "terminal/Exchange.h"
#include "terminal/Terminal.h"

namespace {

long long ElapsedOf(const QString& line) {
    static const QRegularExpression pattern(R"(^\d{1,2}:\d{1,2}:\d{1,2} +(\d+)ms +-->)");
    const auto match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

}  // namespace

int main(int argc, char** argv) {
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
    TATerminal terminal;
    terminal.AttachPort(&port);
    terminal.show();
    if (!port.Connected()) {
        std::printf("terminal round trip: port did not open\n");
        return 1;
    }
    terminal.Edit1->setText("$01M");

    std::vector<double> shown;
    std::vector<Tick> sendTicks, lastRxTicks;
    int lines = 0;
    for (long run = 0; run < runs; ++run) {
        sim.Control("latency " + std::to_string(2 + run % 10));
        terminal.Button1->click();
        lines += 2;
        if (!bench::RunUntil([&] { return terminal.RichEdit1->blockCount() >= lines; }, 5000)) {
            std::printf("terminal round trip: no reply line for command %ld\n", run + 1);
            return 1;
        }
        const QString reply = terminal.RichEdit1->document()->findBlockByNumber(lines - 1).text();
        if (!reply.endsWith("-->!014872")) {
            std::printf("terminal round trip: unexpected reply line \"%s\"\n", reply.toLocal8Bit().constData());
            return 1;
        }
        shown.push_back(static_cast<double>(ElapsedOf(reply)));
        sendTicks.push_back(terminal.Exchange->SendTick());
        lastRxTicks.push_back(terminal.Exchange->LastRxTick());
        // The next command leaves at some other moment of the millisecond.
        bench::RunFor(static_cast<int>(7 + (run * 3) % 11));
    }

    // Pair the commands with the wire: each command's first RX chunk and the last TX chunk
    // that follows it before the next RX.
    std::vector<double> wire, starts, ends;
    double commandStart = -1, replyEnd = -1;
    for (const WireEntry& entry : sim.Log()) {
        if (entry.kind == WireEntry::Kind::Received && (commandStart < 0 || replyEnd >= 0)) {
            if (replyEnd >= 0) {
                wire.push_back(replyEnd - commandStart);
                starts.push_back(commandStart);
                ends.push_back(replyEnd);
            }
            commandStart = entry.ms;
            replyEnd = -1;
        } else if (entry.kind == WireEntry::Kind::Sent && commandStart >= 0) {
            replyEnd = entry.ms;
        }
    }
    if (replyEnd >= 0) {
        wire.push_back(replyEnd - commandStart);
        starts.push_back(commandStart);
        ends.push_back(replyEnd);
    }
    if (wire.size() != shown.size()) {
        std::printf("terminal round trip: %zu replies on the wire, %zu shown\n", wire.size(), shown.size());
        return 1;
    }
    std::vector<double> error, absolute;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        error.push_back(shown[i] - wire[i]);
        absolute.push_back(std::abs(shown[i] - wire[i]));
    }
    // Where the error comes from: the command's way to the simulator (write to its read) and
    // the reply's way back (last byte handed to the line to the tick that saw it).
    std::vector<double> outbound, inbound;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        outbound.push_back(starts[i] - static_cast<double>(sendTicks[i]));
        inbound.push_back(static_cast<double>(lastRxTicks[i]) - ends[i]);
    }
    std::printf("command written to simulator read: median %.1f ms, p95 %.1f ms\n",
                bench::Median(outbound), bench::Quantile(outbound, 0.95));
    std::printf("reply's last byte to the tick that saw it: median %.1f ms, p95 %.1f ms\n",
                bench::Median(inbound), bench::Quantile(inbound, 0.95));
    std::printf("wire round trip: median %.1f ms, shown: median %.1f ms, %zu commands\n",
                bench::Median(wire), bench::Median(shown), shown.size());
    std::printf("error shown - wire: min %.1f, median %.1f, p95 %.1f, max %.1f ms\n",
                bench::Quantile(error, 0), bench::Median(error), bench::Quantile(error, 0.95),
                bench::Quantile(error, 1));
    std::printf("terminal round-trip error: median %.1f ms, p95 |error| %.1f ms (goal: p95 <= 2 ms)\n",
                bench::Median(error), bench::Quantile(absolute, 0.95));
    terminal.close();
    return 0;
}
