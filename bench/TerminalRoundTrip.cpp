/*
 * Clicks the terminal's send button once per run, keeping the milliseconds of each reply line and
 * the exchange's ticks, then rebuilds the same round trips from the simulator's log. The two
 * halves meet by index, so the nth pair in the log has to belong to the nth command. An early
 * return leaves the vectors as far as they were filled, with the reason in failure.
 */
#include "TerminalRoundTrip.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

#include "BenchGui.h"
#include "BenchSupport.h"
#include "serial/ComDrvA.h"
#include "support/SimProcess.h"
#include "terminal/Exchange.h"
#include "terminal/Terminal.h"

namespace bench {

namespace {

// Gives 12 for "14:7:10  12ms    -->!014872", and -1 for a line without that layout.
long long ElapsedOf(const QString& line) {
    static const QRegularExpression pattern(R"(^\d{1,2}:\d{1,2}:\d{1,2} +(\d+)ms +-->)");
    const auto match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

}  // namespace

RoundTrips MeasureTerminalRoundTrips(SimProcess& sim, TComDrvA& port, long runs,
                                     std::size_t logFrom) {
    RoundTrips result;
    // Open before the window shows, as the main window opens it for the terminal.
    if (!port.Connect()) {
        result.failure = "port did not open: " + port.LastErrorText();
        return result;
    }
    TATerminal terminal;
    terminal.AttachPort(&port);
    terminal.show();
    terminal.Edit1->setText("$01M");

    std::vector<Tick> sendTicks, lastRxTicks;
    int lines = 0;
    for (long run = 0; run < runs; ++run) {
        // The latency repeats every 10 runs and the pause at the end of the loop every 11, so a
        // combination returns only after 110 commands.
        sim.Control("latency " + std::to_string(2 + run % 10));
        terminal.Button1->click();
        // Each command accounts for two lines with the reply second, so replies are at blocks 1,
        // 3, 5 and so on.
        lines += 2;
        if (!RunUntil([&] { return terminal.RichEdit1->blockCount() >= lines; }, 5000)) {
            result.failure = "no reply line for command " + std::to_string(run + 1);
            return result;
        }
        const QString reply = terminal.RichEdit1->document()->findBlockByNumber(lines - 1).text();
        if (!reply.endsWith("-->!014872")) {
            result.failure = "unexpected reply line \"" + reply.toStdString() + "\"";
            return result;
        }
        result.shown.push_back(static_cast<double>(ElapsedOf(reply)));
        sendTicks.push_back(terminal.Exchange->SendTick());
        lastRxTicks.push_back(terminal.Exchange->LastRxTick());
        // The next command leaves at some other moment of the millisecond.
        RunFor(static_cast<int>(7 + (run * 3) % 11));
    }
    terminal.close();

    // Pair the commands with the wire: each command's first RX chunk and the last TX chunk
    // that follows it before the next RX.
    std::vector<double> starts, ends;
    double commandStart = -1, replyEnd = -1;
    auto pair = [&] {
        if (replyEnd < 0) return;
        result.wire.push_back(replyEnd - commandStart);
        starts.push_back(commandStart);
        ends.push_back(replyEnd);
    };
    const std::vector<WireEntry> log = sim.Log();
    for (std::size_t i = logFrom; i < log.size(); ++i) {
        const WireEntry& entry = log[i];
        // Later chunks of the same command are passed over until something was sent. Received at
        // 100 and 103, sent at 110 and 112, received at 130: the entry at 130 closes a pair of 12
        // ms and starts the next.
        if (entry.kind == WireEntry::Kind::Received && (commandStart < 0 || replyEnd >= 0)) {
            pair();
            commandStart = entry.ms;
            replyEnd = -1;
        } else if (entry.kind == WireEntry::Kind::Sent && commandStart >= 0) {
            replyEnd = entry.ms;
        }
    }
    // The last command has no successor in the log to close its pair.
    pair();
    // The loop below uses one index for all the vectors, so a lost or extra pair would match the
    // wrong command or run past an end.
    if (result.wire.size() != result.shown.size()) {
        result.failure = std::to_string(result.wire.size()) + " replies on the wire, " +
                         std::to_string(result.shown.size()) + " shown";
        return result;
    }
    for (std::size_t i = 0; i < result.shown.size(); ++i) {
        result.error.push_back(result.shown[i] - result.wire[i]);
        result.absoluteError.push_back(std::abs(result.shown[i] - result.wire[i]));
        result.outbound.push_back(starts[i] - static_cast<double>(sendTicks[i]));
        result.inbound.push_back(static_cast<double>(lastRxTicks[i]) - ends[i]);
    }
    return result;
}

}  // namespace bench
