#include "terminal/Exchange.h"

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
    // Bytes of earlier traffic, collected or not (a reply that came just after its time-out),
    // would otherwise be taken for the reply to this command.
    std::string leftover;
    port->ReadString(leftover);
    port->FlushBuffers(true, false);
    received.clear();
    seenRxCount = 0;
    awaiting = true;
    sendTick = ticks->Now();
    lastRxTick = sendTick;
    if (port->SendString(BuildFrame(Line, CheckSum))) return true;
    // A port lost during the send has ended the request, and with it the exchange, already.
    if (awaiting) Finish(port->Connected() ? TEnd::NotSent : TEnd::Disconnected);
    return false;
}

void TExchange::Abandon() {
    awaiting = false;
}

void TExchange::Look() {
    if (!awaiting) return;
    if (port->ReplyDone()) {
        port->ReadString(received);
        Finish(TEnd::Reply);
    } else if (!port->Busy()) {
        // A port that went away ends the request as a time-out does.
        Finish(port->Connected() ? TEnd::Timeout : TEnd::Disconnected);
    } else if (const int count = port->CountRx(); count > 0 && count != seenRxCount) {
        seenRxCount = count;
        lastRxTick = ticks->Now();
    }
}

void TExchange::Finish(TEnd how) {
    awaiting = false;
    end = how;
    if (lastRxTick == sendTick) lastRxTick = ticks->Now();
    // Unsigned 32-bit: the true time modulo 2^32, also across a wrap of the tick counter.
    roundTripMs = TicksSince(sendTick, lastRxTick);
    emit Ended();
}

ExchangeOutcome TExchange::Outcome(bool CheckSum) const {
    switch (end) {
        case TEnd::Reply:
            return ReplyOutcome(received, CheckSum);
        case TEnd::Timeout:
            return ExchangeOutcome::TimeOut;
        case TEnd::Disconnected:
            return ExchangeOutcome::Disconnected;
        case TEnd::NotSent:
            return ExchangeOutcome::NotSent;
    }
    return ExchangeOutcome::TimeOut;
}

std::string TExchange::OutcomeText(bool CheckSum) const {
    switch (end) {
        case TEnd::Reply:
            return ParseReplyForDisplay(received, CheckSum);
        case TEnd::Timeout:
            return "Timeout!";
        case TEnd::Disconnected:
            return DisconnectedText(*port).toStdString();
        case TEnd::NotSent:
            return (WriteErrorText(*port) + " ").toStdString() + port->LastErrorText();
    }
    return {};
}
