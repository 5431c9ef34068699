#include "serial/ReplyRules.h"

#include <algorithm>

void TReplyRules::SendBegins(Tick now) {
    if (txDone) lineFreeAt = now;
    drainRecheck = 1;
    queueHeldBack = false;
}

void TReplyRules::Arm() {
    busy = true;
    replyDone = false;
    txDone = false;
    replyTimedOut = false;
    replyNoise = false;
    replyArmed = true;
}

void TReplyRules::Written(Tick now, Tick lineMs) {
    if (TickBefore(lineFreeAt, now)) lineFreeAt = now;
    lineFreeAt += lineMs;
}

void TReplyRules::OutputPurged(Tick now) {
    lineFreeAt = now;
}

void TReplyRules::PutAtRest() {
    busy = false;
    replyDone = false;
    replyTimedOut = false;
    replyNoise = false;
    replyArmed = false;
    txDone = true;
}

TReplyVerdict TReplyRules::End(TReplyVerdict verdict) {
    replyArmed = false;
    busy = false;
    replyDone = verdict == TReplyVerdict::Complete;
    replyTimedOut = verdict == TReplyVerdict::TimedOut;
    replyNoise = verdict == TReplyVerdict::Noise;
    return verdict;
}

// A receive text that is not empty when the command has left counts as reply, whenever it
// came; the gap starts at the command's end, and at every look that sees the text grow.
TReplyVerdict TReplyRules::Look(Tick now, int received, bool overflowed,
                                const TDrainQuestions& ask, std::int64_t arrivedInAll) {
    if (!replyArmed) return TReplyVerdict::Pending;
    TReplyVerdict verdict = TReplyVerdict::Pending;
    const std::int64_t arrived = arrivedInAll < 0 ? received : arrivedInAll;
    const bool arrivedMore = arrived > lastArrivedInAll;
    lastArrivedInAll = arrived;
    if (txDone && received > 0) {
        // Bytes that came count as growth even where a reader took as many out meanwhile.
        if (received != lastRxCount || overflowed || arrivedMore) {
            lastRxCount = received;
            gapStart = now;
            if (!replyBegan) replyBegan = now;
        } else if (RunningTime(gapStart, now) >= RxDelimitTime) {
            verdict = End(TReplyVerdict::Complete);
        }
        if (verdict == TReplyVerdict::Pending && replyBegan &&
            RunningTime(*replyBegan, now) > NoiseBound(LongestReplyMs, RxDelimitTime))
            verdict = End(TReplyVerdict::Noise);
    } else if (txDone) {
        // The text was read while bytes came: a line still sending past the longest reply is
        // noise; otherwise the time-out is judged from the reply's start.
        if (arrivedMore && !replyBegan) replyBegan = now;
        if (arrivedMore && replyBegan &&
            RunningTime(*replyBegan, now) > NoiseBound(LongestReplyMs, RxDelimitTime))
            verdict = End(TReplyVerdict::Noise);
        else if (RunningTime(replyStart, now) >= ReplyTimeOut)
            verdict = End(TReplyVerdict::TimedOut);
    }
    if (!txDone) {
        if (const std::optional<Tick> end = TransmissionEnd(now, ask)) {
            replyStart = *end;
            gapStart = *end;
            lastRxCount = 0;
            lastArrivedInAll = arrived;
            replyBegan.reset();
            txDone = true;
        } else if (!TickBefore(now, lineFreeAt)) {
            drainRecheck = std::min<Tick>(2 * drainRecheck, PollInterval);
        }
    }
    return verdict;
}

// The tick at which the command left the line, once it has. Where the driver can tell, its
// transmitter decides, at the look that hears it empty. Otherwise the bytes left once the line
// had had the time they need at its speed (a pseudo-terminal empties its queue at once, a USB
// adapter into its own FIFO), unless the output queue still held some then: after that, at the
// look that sees the queue empty.
std::optional<Tick> TReplyRules::TransmissionEnd(Tick now, const TDrainQuestions& ask) {
    if (TransmitterReported) {
        if (const std::optional<bool> empty = ask.TransmitterEmpty())
            return *empty ? std::optional<Tick>(now) : std::nullopt;
    }
    if (TickBefore(now, lineFreeAt)) return std::nullopt;
    if (!ask.OutputQueueEmpty()) {
        queueHeldBack = true;
        return std::nullopt;
    }
    return queueHeldBack ? now : lineFreeAt;
}

std::optional<Tick> TReplyRules::NextLook(Tick now, int received, bool polled) const {
    if (!replyArmed) return std::nullopt;
    Tick next;
    if (!txDone && !TransmitterReported && !queueHeldBack)
        // Known by the line's time alone: nothing to decide before the time-out unless bytes
        // came meanwhile, whose gap counts from the end of the command.
        next = lineFreeAt + (received > 0 ? 0 : ReplyTimeOut);
    else if (!txDone)
        next = TickBefore(now, lineFreeAt) ? lineFreeAt : now + drainRecheck;
    else if (received > 0 && received != lastRxCount)
        next = now;
    else if (received > 0) {
        // The gap that completes the reply, or the look just past the noise bound.
        const Tick quiet = gapStart + RxDelimitTime;
        const Tick noise = replyBegan.value_or(now) + NoiseBound(LongestReplyMs, RxDelimitTime) + 1;
        next = TickBefore(quiet, noise) ? quiet : noise;
    }
    else
        next = replyStart + ReplyTimeOut;
    if (polled && TickBefore(now + PollInterval, next)) next = now + PollInterval;
    return next;
}

Tick LineTimeMs(std::uint32_t bytes, std::uint32_t baud, std::uint32_t bitsPerCharacter) {
    if (baud == 0) return 0;
    const std::uint64_t bitMs = std::uint64_t{bytes} * bitsPerCharacter * 1000;
    return static_cast<Tick>((bitMs + baud - 1) / baud);
}
