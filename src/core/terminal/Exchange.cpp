#include "terminal/Exchange.h"

#include <algorithm>

#include "platform/NetworkPortName.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"

TExchange::TExchange(QObject* parent) : QObject(parent) {}

void TExchange::AttachPort(TComDrvA* Port) {
    disconnect(receivedConnection);
    disconnect(replyEndedConnection);
    disconnect(sendFailedConnection);
    port = Port;
    if (!port) return;
    sendFailedConnection = connect(port, &TComDrvA::SendFailed, this, [this] {
        if (awaiting) Finish(TEnd::NotSent);
    });
    receivedConnection = connect(port, &TComDrvA::Received, this, &TExchange::Look);
    replyEndedConnection = connect(port, &TComDrvA::ReplyEnded, this, &TExchange::Look);
}

void TExchange::UseTicks(TickSource& Ticks) {
    ticks = &Ticks;
}

bool TExchange::Send(const std::string& Line, bool CheckSum) {
    // Bytes of earlier traffic (a reply that came just after its time-out) would otherwise be
    // taken for the reply to this command. What the driver holds is collected first, so that
    // it is told and counted rather than purged unseen.
    port->PollTick();
    heardBefore.clear();
    port->ReadString(heardBefore);
    port->FlushBuffers(true, false);
    command = Line;
    const std::string frame = BuildFrame(Line, CheckSum);
    timing = {};
    timing.CommandCharacters = frame.size();
    // A raw TCP port's rate is the server's, whatever the port's settings say.
    const auto network = ParseNetworkPortName(port->DevicePath());
    if ((!network || network->kind != NetworkPortAddress::Kind::RawTcp) && port->BaudRateValue())
        timing.CharacterMs =
            1000.0 *
            (1 + port->DataBits() + (port->Parity() != ptNONE ? 1 : 0) + port->StopBits()) /
            port->BaudRateValue();
    received.clear();
    seenRxCount = 0;
    awaiting = true;
    sendTick = ticks->Now();
    lastRxTick = sendTick;
    if (port->SendString(frame)) return true;
    // A port lost during the send has ended the request, and with it the exchange, already.
    if (awaiting) Finish(port->Connected() ? TEnd::NotSent : TEnd::Disconnected);
    return false;
}

void TExchange::Abandon() {
    awaiting = false;
}

void TExchange::Interrupt() {
    if (awaiting) Finish(TEnd::Interrupted);
}

void TExchange::Look() {
    if (!awaiting) return;
    if (port->ReplyDone()) {
        port->ReadString(received);
        NoteSeen(received.size());
        Finish(TEnd::Reply);
    } else if (port->ReplyNoise()) {
        port->ReadString(received);
        noiseBytes = received.size();
        received.resize(std::min(received.size(), NoiseKept));
        Finish(TEnd::Noise);
    } else if (!port->Busy()) {
        // A port that went away ends the request as a time-out does.
        Finish(port->Connected() ? TEnd::Timeout : TEnd::Disconnected);
    } else if (const int count = port->CountRx(); count > 0 && count != seenRxCount) {
        seenRxCount = count;
        lastRxTick = ticks->Now();
        NoteSeen(static_cast<std::size_t>(count));
    }
}

void TExchange::NoteSeen(std::size_t bytes) {
    if (!timing.Seen.empty() && timing.Seen.back().Bytes >= bytes) return;
    timing.Seen.push_back({bytes, TicksSince(sendTick, ticks->Now())});
}

void TExchange::Finish(TEnd how) {
    awaiting = false;
    end = how;
    if (lastRxTick == sendTick) lastRxTick = ticks->Now();
    // Unsigned 32-bit: the true time modulo 2^32, also across a wrap of the tick counter.
    roundTripMs = TicksSince(sendTick, lastRxTick);
    emit Ended();
}

TReplyFrames TExchange::Frames(bool CheckSum) const {
    return JudgeReplyFrames(command, received, CheckSum, &timing);
}

ExchangeOutcome TExchange::Outcome(bool CheckSum) const {
    switch (end) {
        case TEnd::Reply:
            switch (Frames(CheckSum).Kind) {
                case TReplyFrames::TKind::Answer:
                    return ExchangeOutcome::Answer;
                case TReplyFrames::TKind::BadCheckSum:
                    return ExchangeOutcome::BadCheckSum;
                case TReplyFrames::TKind::Late:
                    return ExchangeOutcome::Late;
                case TReplyFrames::TKind::Noise:
                    return ExchangeOutcome::Noise;
                case TReplyFrames::TKind::Nothing:
                    return ExchangeOutcome::TimeOut;
            }
            return ExchangeOutcome::TimeOut;
        case TEnd::Timeout:
            return ExchangeOutcome::TimeOut;
        case TEnd::Noise:
            return ExchangeOutcome::Noise;
        case TEnd::Disconnected:
            return ExchangeOutcome::Disconnected;
        case TEnd::NotSent:
            return ExchangeOutcome::NotSent;
        case TEnd::Interrupted:
            return ExchangeOutcome::Interrupted;
    }
    return ExchangeOutcome::TimeOut;
}

std::string TExchange::OutcomeText(bool CheckSum) const {
    switch (end) {
        case TEnd::Reply: {
            const TReplyFrames frames = Frames(CheckSum);
            switch (frames.Kind) {
                case TReplyFrames::TKind::Answer:
                case TReplyFrames::TKind::BadCheckSum: {
                    // From the answer on: frames of others before it are not shown as it, but
                    // after it, as what they are.
                    std::string text =
                        ParseReplyForDisplay(received.substr(frames.AnswerAt), CheckSum);
                    if (frames.Strays.empty()) return text;
                    text += " (also late or stray:";
                    for (const std::string& stray : frames.Strays) text += " " + stray;
                    return text + ")";
                }
                case TReplyFrames::TKind::Late:
                    return "late or stray: " + ParseReplyForDisplay(received, CheckSum);
                case TReplyFrames::TKind::Noise:
                    return "noise: " + ParseReplyForDisplay(received, CheckSum);
                case TReplyFrames::TKind::Nothing:
                    break;
            }
            return "Timeout!";
        }
        case TEnd::Timeout:
            return "Timeout!";
        case TEnd::Noise:
            // The port keeps at most RxTextLimit of it: the count says "at least" then.
            return "Noise! " +
                   std::string(noiseBytes >= TComDrvA::RxTextLimit ? "at least " : "") +
                   std::to_string(noiseBytes) +
                   " bytes without the pause that ends a reply: the line does not go quiet";
        case TEnd::Disconnected:
            return DisconnectedText(*port).toStdString();
        case TEnd::NotSent:
            return (WriteErrorText(*port) + " ").toStdString() + port->LastErrorText();
        case TEnd::Interrupted:
            return "Interrupted";
    }
    return {};
}

TerminalLine TExchange::ReplyLine(const TimeOfDay& time, bool CheckSum) const {
    TerminalLine line{TerminalLine::Kind::Reply, time, OutcomeText(CheckSum), received, roundTripMs,
                      Outcome(CheckSum)};
    const TReplyFrames frames = Frames(CheckSum);
    line.strayFrames = frames.Strays.size();
    line.noiseBytes = frames.NoiseBytes;
    return line;
}

std::optional<TerminalLine> TExchange::HeardBeforeLine(const TimeOfDay& time) const {
    if (heardBefore.empty()) return std::nullopt;
    const TReplyFrames frames = JudgeReplyFrames(std::nullopt, heardBefore, false);
    // A line that floods between commands is shown by its start, as noise is (a window keeps
    // thousands of lines); the counts take all of it.
    const std::string shown = heardBefore.substr(0, NoiseKept);
    const std::string rest = heardBefore.size() > shown.size()
                                 ? " ... (" + std::to_string(heardBefore.size()) + " bytes in all)"
                                 : std::string();
    TerminalLine line{TerminalLine::Kind::Notice, time,
                      "Heard while no command was out: " + shown + rest, shown};
    line.strayFrames = frames.Strays.size();
    line.noiseBytes = frames.NoiseBytes;
    return line;
}
