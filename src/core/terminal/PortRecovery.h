#pragma once

#include <QObject>

#include <memory>
#include <string>

class SerialPortWatcher;
class TComDrvA;

// Waits for a port whose adapter is away: every change in the system's ports is a chance to
// open it again, and opening finds only its own adapter (the one pinned to the port name), not
// another that has the name now. It watches only while it waits, and never polls.
//
// The terminal keeps its port this way while it is open: after a loss, and when it opens while
// the adapter is away.
class TPortRecovery : public QObject {
    Q_OBJECT
public:
    explicit TPortRecovery(QObject* parent = nullptr);
    ~TPortRecovery() override;

    // Starts waiting for the port, which must outlive the wait. Started before the user is
    // told of the loss, so that an adapter plugged in again meanwhile is heard.
    void Wait(TComDrvA& Port);
    void Stop();
    bool Waiting() const { return watcher != nullptr; }
    // While waiting, tries to open the port now: it may have come back before there was
    // anything to hear it.
    void TryAgain();

signals:
    // The port is open again; the wait has ended.
    void Reopened();
    // The adapter is back but does not open (in use, no permission): said once for each
    // reason, and the next change tries again.
    void Refused(const std::string& Problem);

private:
    TComDrvA* port = nullptr;
    std::unique_ptr<SerialPortWatcher> watcher;
    std::string lastProblem;
};
