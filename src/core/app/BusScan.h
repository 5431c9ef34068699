#pragma once

#include <QObject>
#include <QTimer>

#include <string>

class TComDrvA;

// The bus scan, without a window: it opens the port, wakes the bus with three carriage
// returns, asks every address of a range for its module name, first without and then with a
// checksum, reports every valid answer, and closes the port at the step after it has ended.
// A small state machine that advances one step per event: the start, the wake-up's settling
// time, the end of each probe's request at the port, and the end of the scan.
//
// The main window drives it behind its progress dialog and lists what it finds; the command
// line prints it.
class TBusScan : public QObject {
    Q_OBJECT
public:
    explicit TBusScan(TComDrvA& Port, QObject* parent = nullptr);

    // The port to scan through.
    void AttachPort(TComDrvA& Port);
    TComDrvA& Port() const { return *port; }

    // ms from the wake-up to the first probe, and from the end of a range to the step that
    // closes its port
    static constexpr int StepInterval = 10;

    // State
    bool InTick = false;
    bool ScanRunning = false;
    bool ScanWasRunning = false;
    int ScanStep = 0;
    int ScanAddress = 0;
    int ScanStopAddress = 0;
    bool ScanCheckSum = false;
    // How the scan ended: stopped by whoever drives it, through its whole range, by losing the
    // port, or by a command that did not go out (the port's LastErrorText says why).
    enum class TScanOutcome { Stopped, RangeDone, PortLost, NotSent };
    TScanOutcome ScanOutcome = TScanOutcome::Stopped;
    // single-shot: the next step
    QTimer* StepTimer() { return &stepTimer; }

    // Opens the port and starts a scan of StartAddress to StopAddress (0-255), the wake-up
    // at the first step; false, with nothing started, when the port does not open.
    bool Start(int StartAddress, int StopAddress);
    // Ends the scan: a probe that waits for its reply is abandoned, and the port closes at
    // the next step, which comes at once.
    void Stop();

    // A step, unless one is running already (a nested event loop inside it, a repaint or a
    // message box): then it runs once that one has ended.
    void Step();
    void ScanTick();
    // Moves on to the next probe when Advance, reports the address and sends the probe; false
    // when the scan has passed its stop address or the probe did not go out.
    bool SendProbe(bool Advance);
    // Turns the received text of one probe into a module found, or into nothing.
    void AcceptProbeReply(const std::string& Received);

signals:
    // The address about to be probed; once the range is done, one past the stop address (256
    // after 255), which a progress display shows as the stop address, complete.
    void Probing(int Address);
    // A module answered the probe of Address, with a checksum when CheckSum.
    void Found(int Address, const std::string& Name, bool CheckSum);
    // The scan ended by itself: its range is done (right after the last probe's reply was
    // taken), the port was lost and is closed already, or a command did not go out (ScanOutcome
    // says which). Otherwise the port closes at the next step, StepInterval later, or sooner
    // when Stop asks.
    void Ended();

private:
    // A command that did not go out ends the scan: nothing can answer it, and every address
    // from here on would read as empty. True when it ended; a port lost meanwhile is not ended
    // here, its loss shows at the next step.
    bool EndIfNotSent();

    // The port ended a request: a probe that waits for its reply gets its step.
    void ScanReplyEnded();

    TComDrvA* port = nullptr;
    QTimer stepTimer;
    bool stepDeferred = false;
};
