#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/TickCount.h"

// What the driver can say about a command still on its way. The rules ask only when they need
// the answer, and in this order: asking a device that has gone away is how its loss is found.
struct TDrainQuestions {
    // Whether the transmitter has sent its last bit; none where the driver cannot tell.
    std::function<std::optional<bool>()> TransmitterEmpty;
    // Whether the driver's output queue is empty.
    std::function<bool()> OutputQueueEmpty;
};

// How one look at the port ended the request, if it did. Noise: bytes kept coming, without the
// quiet gap that ends a reply, for longer than any reply can take.
enum class TReplyVerdict { Pending, Complete, TimedOut, Noise };

// The longest reply of the protocol, in characters: "!", two address digits, an identification
// text of at most 32 characters, a two-digit checksum and CR.
inline constexpr std::uint32_t LongestReplyLength = 38;

// The serial component's reply rules, without a port or a timer: fed the times of the sends
// and of the looks at the port, with the length of the receive text at each look, they keep
// the request's flags and say when the request ends and when the next look is due.
//
// After a send, the clocks start once the command has left the line. From then on the reply is
// complete when the receive text has not grown for RxDelimitTime ms, and there is none when
// nothing came within ReplyTimeOut ms. The look that first sees the command off the line only
// starts the clocks; judging the reply begins with the next one. A reply that has not gone
// quiet NoiseBound ms after the look that first saw it is noise (a flood, an unbiased line):
// no reply of the protocol takes that long.
class TReplyRules {
public:
    // ms: the poll of a device without readiness, and the longest wait before asking again
    // whether a transmitter that should be done is
    static constexpr Tick PollInterval = 10;

    std::uint32_t ReplyTimeOut = 1000;
    std::uint32_t RxDelimitTime = 50;
    // The driver tells when its transmitter is empty (a UART); otherwise the line's time does.
    bool TransmitterReported = false;
    // ms that LongestReplyLength characters take on the line at its rate and framing.
    Tick LongestReplyMs = 0;

    bool TxDone() const { return txDone; }
    bool Busy() const { return busy; }
    bool ReplyDone() const { return replyDone; }
    bool ReplyTimedOut() const { return replyTimedOut; }
    bool ReplyArmed() const { return replyArmed; }
    // The last request ended as noise (neither done nor timed out).
    bool ReplyNoise() const { return replyNoise; }

    // A send begins at `now`: an idle line starts sending then, a busy one after what is still
    // on its way.
    void SendBegins(Tick now);
    // Reply detection runs for the last send: Busy, nothing decided, the command draining.
    void Arm();
    // `lineMs` worth of characters went to the driver at `now`.
    void Written(Tick now, Tick lineMs);
    // The driver's output queue was emptied at `now`: nothing is on its way any more.
    void OutputPurged(Tick now);
    // No request: Busy, ReplyDone, ReplyTimedOut, ReplyNoise and ReplyArmed false, TxDone true.
    void PutAtRest();
    // The port was lost with a request out (after PutAtRest): it ends as a time-out does.
    void EndUnanswered() { replyTimedOut = true; }

    // One look at `now`, with `received` bytes in the receive text; `overflowed` when more came
    // in this look than the text had room for (the line is still busy: growth all the same).
    // `arrivedInAll` counts every byte taken from the device since the send began, also those a
    // reader has taken out of the text meanwhile (-1: the same as `received`): a reader that
    // empties the text falls back to the time-out, but a line that keeps sending past the
    // longest reply is noise all the same.
    TReplyVerdict Look(Tick now, int received, bool overflowed, const TDrainQuestions& ask,
                       std::int64_t arrivedInAll = -1);
    // The tick at which a rule can next decide something, with `received` bytes in the text;
    // no later than the next poll when `polled`. None while no reply is armed.
    std::optional<Tick> NextLook(Tick now, int received, bool polled) const;

private:
    std::optional<Tick> TransmissionEnd(Tick now, const TDrainQuestions& ask);
    TReplyVerdict End(TReplyVerdict verdict);

    bool txDone = true;
    bool busy = false;
    bool replyDone = false;
    bool replyTimedOut = false;
    bool replyArmed = false;
    bool replyNoise = false;
    Tick replyStart = 0;
    // The look that first saw the reply's bytes, once one has.
    std::optional<Tick> replyBegan;
    Tick gapStart = 0;
    int lastRxCount = 0;
    std::int64_t lastArrivedInAll = 0;
    // The earliest tick at which everything written can have left the line at its speed.
    Tick lineFreeAt = 0;
    // The output queue still held bytes when the line's time for them had passed.
    bool queueHeldBack = false;
    // How long to wait before asking again whether a transmitter that should be done is.
    Tick drainRecheck = 1;
};

// How long a reply may go on without a quiet gap before it counts as noise: the longest reply's
// time on the line, two gaps within it that are just short of the delimit time (a reply sent in
// bursts, an adapter that hands on what it has every few milliseconds), and the delimit time
// that ends it.
constexpr Tick NoiseBound(Tick longestReplyMs, std::uint32_t rxDelimitTime) {
    return longestReplyMs + 3 * rxDelimitTime;
}

// The milliseconds `bytes` characters take on a line of `baud` bit/s with `bitsPerCharacter`
// bits each (start, data, parity and stop bits), rounded up; 0 at a rate of 0.
Tick LineTimeMs(std::uint32_t bytes, std::uint32_t baud, std::uint32_t bitsPerCharacter);
