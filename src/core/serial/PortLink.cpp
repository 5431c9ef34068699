#include "serial/PortLink.h"

#include <QSocketNotifier>

#include <algorithm>
#include <utility>

#include "platform/SettingRefusal.h"

namespace {

// ms between two tries to hand on more of a frame where nothing tells of room.
constexpr int RetryInterval = 5;

}  // namespace

TPortLink::TPortLink(std::unique_ptr<CommDevice> owned, QObject* parent)
    : QObject(parent), device(std::move(owned)) {
    answerTimer.setSingleShot(true);
    answerTimer.setInterval(SettingsAnswerLimit);
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, this, &TPortLink::DeadlinePassed);
    retry.setSingleShot(true);
    retry.setInterval(RetryInterval);
    connect(&retry, &QTimer::timeout, this, &TPortLink::DrainLater);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        if (!pending) return;
        // Nothing was taken as far as anyone can tell: the line keeps what was confirmed.
        refusal = FirstRefusal(asked, confirmed);
        End(TSettingsOutcome::NoAnswer);
    });
}

void TPortLink::SetDevice(std::unique_ptr<CommDevice> replacement) {
    Closed();
    device = std::move(replacement);
    Listen(listener);
}

void TPortLink::Listen(CommDevice::Listener given) {
    listener = std::move(given);
    CommDevice::Listener full = listener;
    full.settingsAnswered = [this] { Answered(); };
    full.written = [this] {
        if (Sending() && !retry.isActive()) DrainLater();
    };
    device->SetListener(std::move(full));
}

void TPortLink::Opened(const LineSettings& line) {
    if (const int descriptor = device->WritableDescriptor(); descriptor >= 0 && !writable) {
        writable = new QSocketNotifier(static_cast<qintptr>(descriptor), QSocketNotifier::Write, this);
        writable->setEnabled(false);
        connect(writable, &QSocketNotifier::activated, this, [this] {
            writable->setEnabled(false);
            woken = true;
            DrainLater();
        });
    }
    confirmed = line;
    pending = false;
    outcome = TSettingsOutcome::Confirmed;
    refusal.reset();
}

// A change awaited when the port closes (lost, or closed by its user) ends as failed, so that
// whoever waits for it hears of it.
void TPortLink::Closed() {
    DropFrame();
    if (writable) {
        // Often closed from inside the notifier's own signal: it goes once that has returned, and
        // watches nothing meanwhile.
        writable->setEnabled(false);
        writable->deleteLater();
        writable = nullptr;
    }
    answerTimer.stop();
    if (pending) EndLater(TSettingsOutcome::Failed);
}

void TPortLink::EndLater(TSettingsOutcome how) {
    QMetaObject::invokeMethod(
        this,
        [this, thisChange = change, how] {
            if (thisChange == change && pending) End(how);
        },
        Qt::QueuedConnection);
}

void TPortLink::Apply(const LineSettings& line) {
    asked = line;
    pending = true;
    refusal.reset();
    answerTimer.stop();
    ++change;
    if (!device->SetsLine()) {
        EndLater(TSettingsOutcome::NotSettable);
        return;
    }
    if (!device->Configure(line)) {
        refusal = device->LastRefusal();
        EndLater(refusal ? TSettingsOutcome::Refused : TSettingsOutcome::Failed);
        return;
    }
    if (device->AwaitsSettingsAnswer()) {
        answerTimer.start();
        return;
    }
    EndLater(TSettingsOutcome::Confirmed);
}

void TPortLink::Answered() {
    if (!pending || !answerTimer.isActive()) return;
    answerTimer.stop();
    refusal = device->LastRefusal();
    End(refusal ? TSettingsOutcome::Refused : TSettingsOutcome::Confirmed);
}

void TPortLink::End(TSettingsOutcome how) {
    pending = false;
    outcome = how;
    if (how == TSettingsOutcome::Confirmed) confirmed = asked;
    emit SettingsApplied(how == TSettingsOutcome::Confirmed);
}

TPortLink::TDrain TPortLink::Send(std::string bytes, int startLimitMs, int frameDeadlineMs) {
    DropFrame();
    frame = std::move(bytes);
    sent = 0;
    deadlineMs = frameDeadlineMs;
    frameClock.start();
    const TDrain drained = Drain();
    if (drained == TDrain::Waiting) deadline.start(sent > 0 ? frameDeadlineMs : startLimitMs);
    else if (drained == TDrain::Failed) DropFrame();
    return drained;
}

void TPortLink::DropFrame() {
    frame.clear();
    sent = 0;
    deadline.stop();
    retry.stop();
    if (writable) writable->setEnabled(false);
}

// Gives the driver as much of the frame as it takes now, without waiting for any of it.
TPortLink::TDrain TPortLink::Drain() {
    // The room asked for can hand queued bytes on and tell of it at once (a network socket's
    // flush): that news must not start a second drain inside this one.
    const bool nested = std::exchange(draining, true);
    struct Done {
        bool& flag;
        bool was;
        ~Done() { flag = was; }
    } done{draining, nested};
    while (Sending()) {
        const std::uint32_t room = writeHooks.room ? writeHooks.room() : 0;
        if (!device->IsOpen()) return TDrain::Failed;  // lost, and closed by whoever saw it
        if (room == 0) {
            // The driver's queue is as full as the component lets it be: it empties at the
            // line's speed, and nothing tells when.
            retry.start();
            return TDrain::Waiting;
        }
        const std::size_t chunk = std::min<std::size_t>(room, frame.size() - sent);
        const std::ptrdiff_t taken = device->Write(frame.data() + sent, chunk, 0);
        if (taken < 0) return TDrain::Failed;
        if (taken == 0) {
            // A tty whose output is stopped (an XOFF received) says writable and takes nothing:
            // after such a wake the next try comes by the timer, so that it can never spin.
            if (writable && !std::exchange(woken, false))
                writable->setEnabled(true);
            else
                retry.start();
            return TDrain::Waiting;
        }
        woken = false;
        const std::string_view piece(frame.data() + sent, static_cast<std::size_t>(taken));
        sent += static_cast<std::size_t>(taken);
        if (writeHooks.wrote) writeHooks.wrote(piece);
        if (!device->IsOpen()) return TDrain::Failed;
    }
    DropFrame();
    return TDrain::Whole;
}

void TPortLink::DrainLater() {
    if (!Sending() || draining) return;
    if (Drain() != TDrain::Failed) return;
    emit FrameStopped(false);
    DropFrame();
}

// The first byte must go within the start limit; once one has, the rest has until the frame's
// deadline, counted from when it was queued.
void TPortLink::DeadlinePassed() {
    if (!Sending()) return;
    const auto elapsed = static_cast<int>(frameClock.elapsed());
    if (sent > 0 && elapsed < deadlineMs) {
        deadline.start(deadlineMs - elapsed);
        return;
    }
    emit FrameStopped(true);
    DropFrame();
}

std::string SettingsProblemText(TSettingsOutcome outcome, const std::optional<SettingRefusal>& refusal,
                                const CommErrorInfo& error) {
    const std::string limit = std::to_string(TPortLink::SettingsAnswerLimit / 1000) + " s";
    switch (outcome) {
        case TSettingsOutcome::Confirmed:
            return {};
        case TSettingsOutcome::Refused:
            return "the port did not take " + refusal->setting + " " + refusal->asked +
                   ": it kept " + refusal->kept;
        case TSettingsOutcome::NoAnswer:
            if (refusal)
                return "the server did not answer the change of " + refusal->setting + " to " +
                       refusal->asked + " within " + limit + ": the port keeps " + refusal->kept;
            return "the server did not answer the change of settings within " + limit;
        case TSettingsOutcome::NotSettable:
            return "the line's rate and format are the server's own on a tcp:// port: the "
                   "program cannot change them";
        case TSettingsOutcome::Failed:
            return "the settings could not be applied (" + error.text + ")";
    }
    return {};
}
