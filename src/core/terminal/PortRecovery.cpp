#include "terminal/PortRecovery.h"

#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"

TPortRecovery::TPortRecovery(QObject* parent) : QObject(parent) {}

TPortRecovery::~TPortRecovery() = default;

void TPortRecovery::Wait(TComDrvA& Port) {
    Stop();
    port = &Port;
    watcher = std::make_unique<SerialPortWatcher>();
    connect(watcher.get(), &SerialPortWatcher::PortsChanged, this, &TPortRecovery::TryAgain);
}

void TPortRecovery::Stop() {
    // Often from the watcher's own signal, so it goes later.
    if (watcher) watcher.release()->deleteLater();
    lastProblem.clear();
}

void TPortRecovery::TryAgain() {
    if (!watcher || port->Connected()) return;
    if (!port->Connect()) {
        // Still away: nothing to say.
        const std::string problem = port->LastErrorText();
        if (port->LastErrorKind() != CommError::NotFound && problem != lastProblem) {
            lastProblem = problem;
            emit Refused(problem);
        }
        return;
    }
    Stop();
    emit Reopened();
}
