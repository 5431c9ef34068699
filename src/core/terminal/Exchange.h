#pragma once

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <string>

#include "platform/TickCount.h"
#include "terminal/TerminalLine.h"

class TComDrvA;

// One command line and its reply, as the terminal window and the command line's send run it.
// Send drops what is left of earlier traffic, writes the frame and arms the port; from then on
// the exchange follows the port by itself and says once, by Ended, how the request ended. The
// round trip runs from the moment the send starts (so time spent waiting for room in the output
// queue counts) to the last look that found more of the reply; without a reply, to the end.
class TExchange : public QObject {
    Q_OBJECT
public:
    enum class TEnd {
        Reply,         // the reply is complete
        Timeout,       // nothing came within the port's reply time-out
        Disconnected,  // the port went away
        NotSent        // the command did not go out in full (the port's LastErrorText says why)
    };

    explicit TExchange(QObject* parent = nullptr);

    // The port to send on, or none. The tick source must outlive the exchange or be replaced.
    void AttachPort(TComDrvA* port);
    void UseTicks(TickSource& ticks);

    // Sends Line in its frame, with its checksum when CheckSum. False when the command did not
    // go out: the exchange has ended then (NotSent, or Disconnected when the port went away).
    bool Send(const std::string& Line, bool CheckSum);
    // The reply is not awaited any more (the window closes); nothing is said of it.
    void Abandon();
    // Takes note of what the port has: more of the reply, or the end of the request. The port's
    // news calls it; whoever drives the exchange may as well.
    void Look();

    bool Awaiting() const { return awaiting; }
    // How the last exchange ended, once it has.
    TEnd End() const { return end; }
    // The bytes of a complete reply, as received.
    const std::string& Received() const { return received; }
    std::uint32_t RoundTripMs() const { return roundTripMs; }
    Tick SendTick() const { return sendTick; }
    Tick LastRxTick() const { return lastRxTick; }
    // What a reply line shows after its stamp: the reply as ParseReplyForDisplay makes it
    // (its checksum checked and taken off when CheckSum), "Timeout!", or what went wrong with
    // the port.
    std::string OutcomeText(bool CheckSum) const;
    // What came of the command, for the statistics and the log file.
    ExchangeOutcome Outcome(bool CheckSum) const;

signals:
    void Ended();

private:
    void Finish(TEnd how);

    TComDrvA* port = nullptr;
    TickSource* ticks = &SystemTicks();
    QMetaObject::Connection receivedConnection;
    QMetaObject::Connection replyEndedConnection;
    QMetaObject::Connection sendFailedConnection;
    bool awaiting = false;
    TEnd end = TEnd::Timeout;
    std::string received;
    Tick sendTick = 0;
    // When the receive text was last seen to grow; SendTick while it has not.
    Tick lastRxTick = 0;
    int seenRxCount = 0;
    std::uint32_t roundTripMs = 0;
};
