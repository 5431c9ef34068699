// The component's reply path: what arrives is read when the device says it can be, the
// adapter's echo of the command is dropped (TEchoFilter), the rest is collected into the receive
// text, and the reply rules (TReplyRules) decide when the reply to the last command is complete
// or has timed out, and when to look at the port next.
#include <algorithm>
#include <limits>

#include "serial/ComDrvAState.h"

bool TComDrvA::ReadString(std::string& text) {
    text.clear();
    if (!Connected() || d->rxText.empty()) return false;
    LockRx();
    text.swap(d->rxText);
    d->rxText.clear();
    UnlockRx();
    PlanNextLook();
    return true;
}

void TComDrvA::LockRx() { ++d->rxLockCount; }

void TComDrvA::UnlockRx() {
    --d->rxLockCount;
    if (d->rxLockCount > 0 || !d->lookSkipped) return;
    d->lookSkipped = false;
    // The skipped look is made up for as soon as the event loop runs again.
    if (Connected()) d->lookTimer.start(0);
}

int TComDrvA::RxLockCount() const { return d->rxLockCount; }

void TComDrvA::PollTick() { Look(); }

std::size_t TComDrvA::Look() {
    if (!Connected()) return 0;
    if (d->rxLockCount > 0) {
        d->lookSkipped = true;
        return 0;
    }
    d->rxOverflow = false;
    std::size_t read = 0;
    bool added = false;
    QueueCounts counts;
    if (!d->link->Device().GetQueueCounts(counts)) {
        if (CheckDeviceLost()) return 0;
    } else if (counts.input > 0) {
        std::size_t wanted = std::min<std::size_t>(counts.input, d->inBufSize);
        std::ptrdiff_t n = d->link->Device().Read(d->rxBuffer.data(), wanted);
        if (n > 0) {
            read = static_cast<std::size_t>(n);
            std::string received = d->echo.Take(std::string(d->rxBuffer.data(), read));
            // A device that never stops sending (a flood, a wrong baud rate, a loop-back)
            // must not take all memory: beyond the limit the newest bytes are dropped. The
            // start of the text, where a reply begins, is kept, and the dropped bytes still
            // count as growth: the reply goes on until the line is quiet or is noise.
            const std::size_t room = RxTextLimit - std::min(d->rxText.size(), RxTextLimit);
            d->rxOverflow = received.size() > room;
            d->rxText.append(received, 0, std::min(received.size(), room));
            d->rxSinceSend += received.size();
            added = !received.empty();
            if (OnReceiveData && !received.empty())
                OnReceiveData(this, received, static_cast<std::uint32_t>(received.size()));
        } else if (n < 0 && CheckDeviceLost()) {
            return 0;
        }
    }
    if (d->rules.ReplyArmed()) RunReplyDetection();
    if (!Connected()) return read;  // lost while the rules asked the device
    PlanNextLook();
    // Said last, with the state complete: a listener may act on the port at once.
    if (d->echo.TakeFoundNotice()) emit EchoFound();
    if (added) emit Received();
    if (d->replyEndedUnsaid) {
        d->replyEndedUnsaid = false;
        emit ReplyEnded();
    }
    return read;
}

// The device's descriptor is readable. A line that has hung up is readable for good with
// nothing to read, and a notice can also come after another look has taken the bytes. So a
// single empty wake is let pass, but a second in a row rests the notifier for a poll interval:
// it can never turn into a busy loop, and the loss itself shows at the next call that fails.
void TComDrvA::LookWhenReadable() {
    if (Look() > 0 || !d->readiness) {
        d->emptyWakes = 0;
        return;
    }
    if (++d->emptyWakes < 2) return;
    d->readiness->setEnabled(false);
    d->readinessRest.start();
}

// The device is asked about the command on its way only when a rule needs to know.
void TComDrvA::RunReplyDetection() {
    // Bytes still in the link's queue are on their way as much as those in the driver's.
    const TDrainQuestions ask{[this]() -> std::optional<bool> {
                                  if (d->link->Sending()) return false;
                                  return d->link->Device().TransmitterEmpty();
                              },
                              [this] { return !d->link->Sending() && OutFreeSpace() == d->outBufSize; }};
    const auto arrived = static_cast<std::int64_t>(
        std::min<std::uint64_t>(d->rxSinceSend, std::numeric_limits<std::int64_t>::max()));
    if (d->rules.Look(d->ticks->Now(), CountRx(), d->rxOverflow, ask, arrived) !=
        TReplyVerdict::Pending)
        d->replyEndedUnsaid = true;
}

std::optional<Tick> TComDrvA::NextLook() const {
    if (!Connected() || d->rxLockCount > 0) return std::nullopt;
    return d->rules.NextLook(d->ticks->Now(), CountRx(), !d->wakesOnArrival);
}

Tick TComDrvA::Now() const {
    return d->ticks->Now();
}

void TComDrvA::PlanNextLook() {
    const std::optional<Tick> next = NextLook();
    if (!next) {
        d->lookTimer.stop();
        return;
    }
    d->lookTimer.start(std::max(0, TicksUntil(*next, d->ticks->Now())));
}

// ---------------------------------------------------------------------------------------------
// Reply state

bool TComDrvA::TxDone() const { return d->rules.TxDone(); }
bool TComDrvA::Busy() const { return d->rules.Busy(); }
bool TComDrvA::ReplyDone() const { return d->rules.ReplyDone(); }
bool TComDrvA::ReplyTimedOut() const { return d->rules.ReplyTimedOut(); }
bool TComDrvA::ReplyArmed() const { return d->rules.ReplyArmed(); }
bool TComDrvA::ReplyNoise() const { return d->rules.ReplyNoise(); }
