// kv4872-cli send: raw command lines and their replies, stamped as the terminal window stamps
// them, with the date and time to the millisecond.

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include "cli/CliPort.h"
#include "cli/JsonWriter.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "components/LineText.h"
#include "platform/TickCount.h"
#include "platform/TimeOfDay.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/LineNoise.h"
#include "serial/OpenError.h"
#include "terminal/CommandLength.h"
#include "terminal/Exchange.h"
#include "terminal/PortRecovery.h"
#include "terminal/TerminalRecord.h"
#include "terminal/TerminalText.h"

namespace {

// The columns of the lines, as the terminal's but wide enough for the date and the
// milliseconds: the time stamp (23 characters) and a blank, the round trip, and "-->" at a
// column of its own.
constexpr std::size_t IsoTimeWidth = 24;
// The reply's line pads its time to column 24 and its round trip to column 32: 23 characters and a
// blank, then "47ms" and four blanks. The sent line pads its time straight to 32, so the arrows of
// both lines stand under each other.
constexpr std::size_t IsoStampWidth = 32;

// The date and time of an exchange's two lines.
struct TStamps {
    // Sent is taken just before the send, Received when the wait has ended, be it by a reply or by
    // a time-out.
    TimeOfDay Sent, Received;
};

void PrintExchange(const TExchange& exchange, const TStamps& times, const std::string& line,
                   bool checkSum, bool json) {
    if (json) {
        TJsonWriter object;
        object.Add("command", QString::fromLatin1(line));
        object.Add("sent", QString::fromStdString(DateTimeText(times.Sent)));
        object.Add("received", QString::fromStdString(DateTimeText(times.Received)));
        object.Add("ms", std::int64_t{exchange.RoundTripMs()});
        switch (exchange.End()) {
            case TExchange::TEnd::Reply:
                object.Add("reply", QString::fromLatin1(exchange.OutcomeText(checkSum)));
                if (exchange.Outcome(checkSum) == ExchangeOutcome::Noise) object.Add("noise", true);
                if (exchange.Outcome(checkSum) == ExchangeOutcome::Late) object.Add("late", true);
                break;
            case TExchange::TEnd::Timeout: object.Add("timeout", true); break;
            case TExchange::TEnd::Noise: object.Add("noise", true); break;
            case TExchange::TEnd::Disconnected: object.Add("disconnected", true); break;
            case TExchange::TEnd::NotSent: object.Add("notsent", true); break;
            case TExchange::TEnd::Interrupted: object.Add("interrupted", true); break;
        }
        PrintBytes(object.Finish());
        return;
    }
    PrintLine(Printable(ReplyStampText(DateTimeText(times.Received), IsoTimeWidth,
                                       exchange.RoundTripMs(), IsoStampWidth) +
                        exchange.OutcomeText(checkSum)));
}

// Into the log file, if one is open; a failure is told once, and sending goes on.
void Record(TerminalRecord& record, const TerminalLine& line) {
    if (auto failure = record.Add(line)) PrintError("the log file stopped: " + *failure);
}

// Bytes that came while no command was out, as a line of their own before the command's.
void PrintHeard(const TerminalLine& line, bool json) {
    if (json) {
        TJsonWriter object;
        object.Add("heard", QString::fromLatin1(line.bytes));
        object.Add("time", QString::fromStdString(DateTimeText(line.time)));
        PrintBytes(object.Finish());
        return;
    }
    std::string stamp = DateTimeText(line.time);
    stamp.resize(std::max(stamp.size(), IsoStampWidth), ' ');
    PrintLine(Printable(stamp + line.text));
}

void PrintSummary(const LinkStatistics& statistics, bool json) {
    if (!json) {
        PrintLine(StatisticsText(statistics));
        return;
    }
    const LinkCounts& counts = statistics.Counts();
    const RoundTripDistribution& trips = statistics.RoundTrips();
    TJsonWriter object;
    object.Add("summary", true);
    object.Add("sent", static_cast<std::int64_t>(counts.sent));
    object.Add("answered", static_cast<std::int64_t>(counts.answered));
    object.Add("badchecksum", static_cast<std::int64_t>(counts.badCheckSums));
    object.Add("timeout", static_cast<std::int64_t>(counts.timeOuts));
    object.Add("disconnected", static_cast<std::int64_t>(counts.disconnections));
    object.Add("notsent", static_cast<std::int64_t>(counts.notSent));
    object.Add("noise", static_cast<std::int64_t>(counts.noise));
    object.Add("late", static_cast<std::int64_t>(counts.late));
    object.Add("interrupted", static_cast<std::int64_t>(counts.interrupted));
    object.Add("strayreplies", static_cast<std::int64_t>(counts.strayFrames));
    object.Add("noisebytes", static_cast<std::int64_t>(counts.noiseBytes));
    if (trips.Count() > 0) {
        object.Add("minms", std::int64_t{trips.Min()});
        object.Add("medianms", std::int64_t{trips.Percentile(50)});
        object.Add("p95ms", std::int64_t{trips.Percentile(95)});
        object.Add("maxms", std::int64_t{trips.Max()});
    }
    PrintBytes(object.Finish());
}

// A line of its own about the port (its loss, its return), stamped as the exchanges are.
void Notice(TerminalRecord& record, const std::string& text, bool json) {
    const TimeOfDay now = LocalTimeOfDay().Now();
    if (json) {
        TJsonWriter object;
        object.Add("notice", QString::fromLatin1(text));
        object.Add("time", QString::fromStdString(DateTimeText(now)));
        PrintBytes(object.Finish());
    } else {
        std::string stamp = DateTimeText(now);
        stamp.resize(std::max(stamp.size(), IsoStampWidth), ' ');
        PrintLine(Printable(stamp + text));
    }
    Record(record, {TerminalLine::Kind::Notice, now, text, {}});
}

// Waits for a lost port as the terminal does (an adapter when the system says it is back, a
// server asked again once a second) and says why it cannot open yet, once for each reason.
// True once the port is open again; false when interrupted.
bool WaitForPort(TComDrvA& port, TerminalRecord& record, bool json) {
    TPortRecovery recovery;
    QEventLoop loop;
    bool back = false;
    QObject::connect(&recovery, &TPortRecovery::Reopened, &loop, [&] {
        back = true;
        loop.quit();
    });
    QObject::connect(&recovery, &TPortRecovery::Refused, &loop,
                     [&](const std::string& problem) { Notice(record, problem, json); });
    recovery.Wait(port);
    recovery.TryAgain();
    if (!back && InterruptSignal() == 0) loop.exec();
    recovery.Stop();
    return back;
}

// Lets `ms` pass with the event loop running; false when interrupted.
bool Pause(std::uint32_t ms) {
    if (ms == 0) return true;
    QEventLoop loop;
    // The loop is the timer's context: when an interrupt ends the loop early, the pending shot
    // goes with it.
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
    return InterruptSignal() == 0;
}

}  // namespace

TOutcome RunSend(const TArguments& arguments) {
    // The terminal's window takes its text as Latin-1; so does the command line.
    const QString typed = QString::fromLocal8Bit(arguments.Line);
    if (!IsLineText(typed))
        return {esBadArguments, "COMMAND: only printable characters of Latin-1 can be sent"};
    const std::string line = typed.toLatin1().toStdString();
    if (line.size() > MaxCommandLength)
        return {esBadArguments, "COMMAND: " + CommandTooLongText() + " This one has " +
                                    std::to_string(line.size()) + "."};

    const TPortName named = ComNameOf(arguments.Port);
    if (!named.ComName) return named.Problem;
    TComDrvA port;
    SetUpLine(port, named, arguments.Bauds.front(), arguments.TimeOut, UsualReplyTimeOut);
    port.SetEchoMode(arguments.Echo);
    NoteEcho(port);
    if (!OpenAndWait(port)) return InterruptSignal() ? Interrupted() : OpenFailure(port, named);
    KeepOpenedPort(named);
    TExchange exchange;
    exchange.AttachPort(&port);
    TerminalRecord record;
    if (arguments.LogPath) {
        if (auto failure = record.StartLog(*arguments.LogPath))
            return {esFileNotWritten, "the log file cannot be made: " + *failure};
    }
    // The summary ends every run of more than one command, however it ends.
    const auto finish = [&](TOutcome outcome) {
        if (arguments.Repeat != 1) PrintSummary(record.Statistics(), arguments.Json);
        return outcome;
    };

    TickSource& ticks = SystemTicks();
    bool unanswered = false, noise = false;
    for (std::uint32_t sent = 0; arguments.Repeat == 0 || sent < arguments.Repeat; ++sent) {
        const Tick start = ticks.Now();
        TStamps times;
        times.Sent = LocalTimeOfDay().Now();
        exchange.Send(line, arguments.CheckSum);
        if (auto heard = exchange.HeardBeforeLine(times.Sent)) {
            PrintHeard(*heard, arguments.Json);
            Record(record, *heard);
        }
        if (!arguments.Json)
            PrintLine(Printable(SendStampText(DateTimeText(times.Sent), IsoStampWidth) + line));
        TerminalLine sentLine{TerminalLine::Kind::Sent, times.Sent, line,
                              BuildFrame(line, arguments.CheckSum)};
        if (!exchange.Awaiting() && exchange.End() == TExchange::TEnd::NotSent)
            sentLine.outcome = ExchangeOutcome::NotSent;
        Record(record, sentLine);
        QEventLoop loop;
        QObject::connect(&exchange, &TExchange::Ended, &loop, &QEventLoop::quit);
        if (exchange.Awaiting()) loop.exec();
        // Stopped with the command out: it counts, and has its line and row, as interrupted.
        if (InterruptSignal()) exchange.Interrupt();
        // The reply's time is when it came: the command's time plus the round trip.
        times.Received = TimeOfDayLater(times.Sent, exchange.RoundTripMs());
        PrintExchange(exchange, times, line, arguments.CheckSum, arguments.Json);
        if (exchange.End() == TExchange::TEnd::Disconnected) record.PortLost();
        Record(record, exchange.ReplyLine(times.Received, arguments.CheckSum));
        if (InterruptSignal()) break;
        if (exchange.End() == TExchange::TEnd::Disconnected) {
            // One command ends at the loss; a repeated send waits for the port and goes on,
            // as the terminal does, unless told to end there.
            if (arguments.Repeat == 1 || arguments.StopOnLoss) return finish(PortLost(port));
            unanswered = true;
            Notice(record, DisconnectedText(port).toStdString() + " " + port.LastErrorText(),
                   arguments.Json);
            if (!WaitForPort(port, record, arguments.Json)) break;
            Notice(record, port.PortName() + " is back and open again.", arguments.Json);
            continue;
        }
        if (exchange.End() == TExchange::TEnd::NotSent) return finish(WriteFailure(port));
        // Noise and late replies are no answer either.
        const ExchangeOutcome outcome = exchange.Outcome(arguments.CheckSum);
        unanswered = unanswered || outcome == ExchangeOutcome::TimeOut ||
                     outcome == ExchangeOutcome::Noise || outcome == ExchangeOutcome::Late;
        noise = noise || exchange.End() == TExchange::TEnd::Noise;
        const bool last = arguments.Repeat != 0 && sent + 1 == arguments.Repeat;
        const Tick spent = ticks.Now() - start;
        if (!last && !Pause(spent < arguments.IntervalMs ? arguments.IntervalMs - spent : 0)) break;
    }
    port.Disconnect();
    if (InterruptSignal()) return finish(Interrupted());
    if (noise)
        return finish({esNoReply, (LineNoiseText(port) + "\n" + LineNoiseDetail(port)).toStdString()});
    if (unanswered) return finish({esNoReply, {}});
    return finish({});
}
