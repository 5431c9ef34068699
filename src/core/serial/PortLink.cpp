#include "serial/PortLink.h"

#include "platform/SettingRefusal.h"

TPortLink::TPortLink(std::unique_ptr<CommDevice> owned, QObject* parent)
    : QObject(parent), device(std::move(owned)) {
    answerTimer.setSingleShot(true);
    answerTimer.setInterval(SettingsAnswerLimit);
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
    device->SetListener(std::move(full));
}

void TPortLink::Opened(const LineSettings& line) {
    confirmed = line;
    pending = false;
    outcome = TSettingsOutcome::Confirmed;
    refusal.reset();
}

// A change awaited when the port closes (lost, or closed by its user) ends as failed, so that
// whoever waits for it hears of it.
void TPortLink::Closed() {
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
