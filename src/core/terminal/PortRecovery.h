#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

#include "platform/CommDevice.h"

class SerialPortWatcher;
class TComDrvA;

// Waits for a port whose adapter or server is away. For an adapter, every change in the
// system's ports is a chance to open it again, and opening finds only its own adapter (the one
// pinned to the port name), not another that has the name now; it watches only while it waits,
// and never polls. A server on the network says nothing when it takes connections again, so it
// is asked once a second, each attempt in the background and bounded in time.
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
    bool Waiting() const { return watcher != nullptr || serverRetry.isActive(); }
    // While waiting, tries to open the port now: it may have come back before there was
    // anything to hear it.
    void TryAgain();

    static constexpr int ServerRetryInterval = 1000;  // ms

    // Whether a port that did not open is away (worth the wait) rather than refused: no such
    // adapter, or a server that refuses, does not answer or drops the connection at once.
    static bool Away(CommError Kind);

signals:
    // The port is open again; the wait has ended.
    void Reopened();
    // The adapter or server is back but does not open (in use, no permission, a setting
    // refused): said once for each reason, and the next attempt tries again.
    void Refused(const std::string& Problem);

private:
    void AttemptEnded(bool Opened);

    TComDrvA* port = nullptr;
    std::unique_ptr<SerialPortWatcher> watcher;
    QTimer serverRetry;
    QMetaObject::Connection attemptConnection;
    bool attempting = false;
    std::string lastProblem;
};
