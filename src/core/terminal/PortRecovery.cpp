/*
 * Retries opening a lost port until it succeeds or Stop is called. Wait picks the trigger, a timer
 * or the port watcher, and both call TryAgain. An immediate result goes straight to AttemptEnded,
 * and a pending one arrives there through ConnectEnded.
 */
#include "terminal/PortRecovery.h"

#include "platform/NetworkPortName.h"
#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"

TPortRecovery::TPortRecovery(QObject* parent) : QObject(parent) {
    serverRetry.setInterval(ServerRetryInterval);
    connect(&serverRetry, &QTimer::timeout, this, &TPortRecovery::TryAgain);
}

// Defined here, where SerialPortWatcher is complete, as the unique_ptr needs to delete it.
TPortRecovery::~TPortRecovery() = default;

void TPortRecovery::Wait(TComDrvA& Port) {
    Stop();
    port = &Port;
    attemptConnection = connect(port, &TComDrvA::ConnectEnded, this, &TPortRecovery::AttemptEnded);
    if (IsNetworkPortName(port->DevicePath())) {
        serverRetry.start();
    } else {
        watcher = std::make_unique<SerialPortWatcher>();
        connect(watcher.get(), &SerialPortWatcher::PortsChanged, this, &TPortRecovery::TryAgain);
    }
}

void TPortRecovery::Stop() {
    // Often from the watcher's own signal, so it goes later.
    if (watcher) watcher.release()->deleteLater();
    serverRetry.stop();
    disconnect(attemptConnection);
    // An attempt of the wait's own that is still under way goes with it.
    if (attempting) port->CancelConnect();
    attempting = false;
    lastProblem.clear();
}

void TPortRecovery::TryAgain() {
    // A trigger that comes while an attempt is still pending is dropped, so attempts do not
    // overlap.
    if (!Waiting() || port->Connected() || port->ConnectPending()) return;
    switch (port->BeginConnect()) {
        case TComDrvA::TConnecting::Open:
            AttemptEnded(true);
            break;
        case TComDrvA::TConnecting::Failed:
            AttemptEnded(false);
            break;
        case TComDrvA::TConnecting::Opening:
            attempting = true;  // ConnectEnded tells
            break;
    }
}

bool TPortRecovery::Away(CommError Kind) {
    return Kind == CommError::NotFound || Kind == CommError::Timeout || Kind == CommError::DeviceLost;
}

void TPortRecovery::AttemptEnded(bool Opened) {
    // Cleared before Stop, which would otherwise cancel the connection that has just opened.
    attempting = false;
    if (!Waiting()) return;
    if (!Opened) {
        // Still away: nothing to say.
        const std::string problem = port->LastErrorText();
        // Only the latest reason is remembered, so one that returns after a different one is said
        // again.
        if (!Away(port->LastErrorKind()) && problem != lastProblem) {
            lastProblem = problem;
            emit Refused(problem);
        }
        return;
    }
    // Waiting() must be false before Reopened goes out: TBusWatch sends its next request from that
    // signal and holds back while waiting.
    Stop();
    emit Reopened();
}
