// kv4872-cli send: raw command lines and their replies, stamped as the terminal window stamps
// them.

#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "cli/CliPort.h"
#include "cli/JsonWriter.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "components/LineText.h"
#include "platform/TickCount.h"
#include "platform/TimeOfDay.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "terminal/TerminalText.h"

namespace {

// One command and what came of it.
struct TExchange {
    enum class TEnd { Reply, Timeout, Disconnected };
    TEnd End = TEnd::Timeout;
    std::string Reply;       // as the terminal shows it: the frame's text, its checksum off when it matched
    std::uint32_t Ms = 0;    // from the send to the last time more of the reply was seen
    TimeOfDay Sent, Received;
};

// Sends one line and waits for its reply, as the terminal does: what is left of earlier
// traffic goes first, the round trip ends at the last look that found more of the reply.
// `sent` hears of the line once it has gone out.
TExchange Exchange(TComDrvA& port, const std::string& line, bool checkSum,
                   const std::function<void(const TimeOfDay&)>& sent) {
    TickSource& ticks = SystemTicks();
    std::string leftover;
    port.ReadString(leftover);
    port.FlushBuffers(true, false);
    TExchange exchange;
    port.SendString(BuildFrame(line, checkSum));
    const Tick sendTick = ticks.Now();
    Tick lastRxTick = sendTick;
    exchange.Sent = LocalTimeOfDay().Now();
    sent(exchange.Sent);
    int seenRxCount = 0;

    QEventLoop loop;
    QObject::connect(&port, &TComDrvA::Received, &loop, [&] {
        const int received = port.CountRx();
        if (received > 0 && received != seenRxCount) {
            seenRxCount = received;
            lastRxTick = ticks.Now();
        }
    });
    QObject::connect(&port, &TComDrvA::ReplyEnded, &loop, &QEventLoop::quit);
    if (port.Busy()) loop.exec();

    if (port.ReplyDone()) {
        exchange.End = TExchange::TEnd::Reply;
        std::string received;
        port.ReadString(received);
        exchange.Reply = ParseReplyForDisplay(received, checkSum);
    } else if (!port.Connected()) {
        exchange.End = TExchange::TEnd::Disconnected;
    }
    if (lastRxTick == sendTick) lastRxTick = ticks.Now();
    exchange.Ms = lastRxTick - sendTick;
    exchange.Received = LocalTimeOfDay().Now();
    return exchange;
}

void PrintExchange(const TExchange& exchange, const std::string& line, const TComDrvA& port, bool json) {
    if (json) {
        TJsonWriter object;
        object.Add("command", QString::fromLatin1(line));
        object.Add("sent", QString::fromStdString(TimeOfDayText(exchange.Sent)));
        object.Add("received", QString::fromStdString(TimeOfDayText(exchange.Received)));
        object.Add("ms", std::int64_t{exchange.Ms});
        switch (exchange.End) {
            case TExchange::TEnd::Reply: object.Add("reply", QString::fromLatin1(exchange.Reply)); break;
            case TExchange::TEnd::Timeout: object.Add("timeout", true); break;
            case TExchange::TEnd::Disconnected: object.Add("disconnected", true); break;
        }
        PrintBytes(object.Finish());
        return;
    }
    std::string outcome = exchange.Reply;
    if (exchange.End == TExchange::TEnd::Timeout) outcome = "Timeout!";
    if (exchange.End == TExchange::TEnd::Disconnected) outcome = DisconnectedText(port).toStdString();
    PrintLine(Printable(ReplyStampText(exchange.Received, exchange.Ms) + outcome));
}

// Lets `ms` pass with the event loop running; false when interrupted.
bool Pause(std::uint32_t ms) {
    if (ms == 0) return true;
    QEventLoop loop;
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

    const TPortName named = ComNameOf(arguments.Port);
    if (!named.ComName) return named.Problem;
    TComDrvA port;
    SetUpLine(port, *named.ComName, arguments.Bauds.front(), arguments.TimeOut, UsualReplyTimeOut);
    port.SetEchoMode(arguments.Echo);
    NoteEcho(port);
    if (!port.Connect()) return OpenFailure(port);

    TickSource& ticks = SystemTicks();
    bool unanswered = false;
    for (std::uint32_t sent = 0; arguments.Repeat == 0 || sent < arguments.Repeat; ++sent) {
        const Tick start = ticks.Now();
        const TExchange exchange = Exchange(port, line, arguments.CheckSum, [&](const TimeOfDay& time) {
            if (!arguments.Json) PrintLine(Printable(SendStampText(time) + line));
        });
        if (InterruptSignal()) break;
        PrintExchange(exchange, line, port, arguments.Json);
        if (exchange.End == TExchange::TEnd::Disconnected) return PortLost(port);
        unanswered = unanswered || exchange.End == TExchange::TEnd::Timeout;
        const bool last = arguments.Repeat != 0 && sent + 1 == arguments.Repeat;
        const Tick spent = ticks.Now() - start;
        if (!last && !Pause(spent < arguments.IntervalMs ? arguments.IntervalMs - spent : 0)) break;
    }
    port.Disconnect();
    if (InterruptSignal()) return Interrupted();
    if (unanswered) return {esNoReply, {}};
    return {};
}
