#pragma once

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/TickCount.h"
#include "serial/ReplyFrames.h"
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
        Noise,         // bytes came without the pause that ends a reply (TComDrvA::ReplyNoise)
        Disconnected,  // the port went away
        NotSent,       // the command did not go out in full (the port's LastErrorText says why)
        Interrupted    // the program was stopped while the reply was awaited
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
    // The program is being stopped: a reply still awaited ends as interrupted.
    void Interrupt();
    // Takes note of what the port has: more of the reply, or the end of the request. The port's
    // news calls it; whoever drives the exchange may as well.
    void Look();

    bool Awaiting() const { return awaiting; }
    // How the last exchange ended, once it has.
    TEnd End() const { return end; }
    // The bytes of a complete reply as received, or the first NoiseKept bytes of the noise.
    const std::string& Received() const { return received; }
    // The bytes that had come since the exchange before ended, which the last Send took out of
    // the way: heard while no command was out.
    const std::string& HeardBefore() const { return heardBefore; }
    // The received bytes read as frames for the command (ReplyFrames).
    TReplyFrames Frames(bool CheckSum) const;
    std::uint32_t RoundTripMs() const { return roundTripMs; }
    // Of the noise, what a line keeps to show what it looked like (a window keeps thousands of
    // lines), and how much came.
    static constexpr std::size_t NoiseKept = 1024;
    std::size_t NoiseBytes() const { return noiseBytes; }
    Tick SendTick() const { return sendTick; }
    Tick LastRxTick() const { return lastRxTick; }
    // What a reply line shows after its stamp: the reply as ParseReplyForDisplay makes it
    // (its checksum checked and taken off when CheckSum), "Timeout!", or what went wrong with
    // the port. What is no answer says so first: "noise: " or "late or stray: ", then the bytes
    // as ParseReplyForDisplay makes them; an answer that came with late or stray frames names
    // them after it: "!024872 (also late or stray: !014872)". A reply that never went quiet is
    // "Noise!" with the count of its bytes.
    std::string OutcomeText(bool CheckSum) const;
    // What came of the command, for the statistics and the log file.
    ExchangeOutcome Outcome(bool CheckSum) const;
    // The reply line of the exchange that ended, made at `time`.
    TerminalLine ReplyLine(const TimeOfDay& time, bool CheckSum) const;
    // A notice of what HeardBefore holds, made at `time`; none when it is empty.
    std::optional<TerminalLine> HeardBeforeLine(const TimeOfDay& time) const;

signals:
    void Ended();

private:
    void Finish(TEnd how);
    void NoteSeen(std::size_t bytes);

    TComDrvA* port = nullptr;
    TickSource* ticks = &SystemTicks();
    QMetaObject::Connection receivedConnection;
    QMetaObject::Connection replyEndedConnection;
    QMetaObject::Connection sendFailedConnection;
    bool awaiting = false;
    TEnd end = TEnd::Timeout;
    std::string command;
    TReplyTiming timing;
    std::string received;
    std::string heardBefore;
    Tick sendTick = 0;
    // When the receive text was last seen to grow; SendTick while it has not.
    Tick lastRxTick = 0;
    int seenRxCount = 0;
    std::size_t noiseBytes = 0;
    std::uint32_t roundTripMs = 0;
};
