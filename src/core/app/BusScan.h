#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ProbeReply.h"
#include "app/SearchPlan.h"
#include "platform/TickCount.h"

class TComDrvA;

// The bus scan, without a window: it opens the port, wakes the bus with three carriage
// returns, asks every address of a range for its module name, first without and then with a
// checksum, reports every valid answer, and closes the port at the step after it has ended.
// A small state machine that advances one step per event: the start, the wake-up's settling
// time, the end of each probe's request at the port, and the end of the scan.
//
// A reply counts by what it says: an answer that names another address than the probed one,
// or bytes that are no clean answer, list nothing; the probes concerned are asked again at the
// end of the range, one at a time with a wait long enough for the late answer that was seen
// (the second pass), and listed where they then answer; an address heard and never confirmed
// is named at the end (HeardNotConfirmed), never dropped. The quick mode waits only as long as
// a module normally needs in the first pass and leaves every slower module to the second. Given
// several rates, the range is searched at each in turn, the port's own rate first; the port
// gets its own rate and reply times back when the scan ends.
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

    // How the next Start searches: the first pass's waits, and the rates in the order they are
    // searched (empty: the port's own rate only).
    TSearchMode Mode = TSearchMode::Standard;
    std::vector<std::uint32_t> Rates;

    // State
    bool InTick = false;
    bool ScanRunning = false;
    bool ScanWasRunning = false;
    int ScanStep = 0;
    int ScanAddress = 0;
    int ScanStopAddress = 0;
    bool ScanCheckSum = false;
    // How the scan ended: stopped by whoever drives it, through its whole range, by losing the
    // port, by a command that did not go out (the port's LastErrorText says why), or by a probe
    // whose reply was noise (a line that never goes quiet answers no probe after it either).
    enum class TScanOutcome { Stopped, RangeDone, PortLost, NotSent, Noise };
    TScanOutcome ScanOutcome = TScanOutcome::Stopped;
    // single-shot: the next step
    QTimer* StepTimer() { return &stepTimer; }
    // The rates of this scan that the port could not be set to (nothing was searched at them),
    // each with why, in the words of the port's SettingsProblem.
    struct TRateNotSet {
        std::uint32_t Baud = 0;
        std::string Reason;
    };
    std::vector<TRateNotSet> RatesNotSet;
    // The line's rate is not the program's to set (a raw network port): the range was searched
    // once, at the server's rate, and the other rates were left out.
    bool RateIsTheServers = false;
    // The rate being searched, or last searched (the port's before the first scan).
    std::uint32_t ScanBaud() const;
    // In the second pass: each probe alone, with a long wait.
    bool SecondPass() const;
    // The addresses that bytes named (a reply start: "!" or "?" and the address) where no
    // module was listed, not even when asked again at the end: a module there answers later
    // than the second look waits, or the line spoils its answers. Filled as each rate's range
    // is done, in the order searched, with that rate and the reply time-out a standard probe
    // had there; empty until then.
    struct THeardAddress {
        int Address = 0;
        std::uint32_t Baud = 0;
        std::uint32_t ReplyTimeOut = 0;
        bool operator==(const THeardAddress&) const = default;
    };
    std::vector<THeardAddress> HeardNotConfirmed;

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
    // Judges the received text of the probe of ScanAddress with ScanCheckSum in the first
    // pass: a module found, or nothing, and the probes to ask again.
    void AcceptProbeReply(const std::string& Received);

signals:
    // The address about to be probed; once the range is done, one past the stop address (256
    // after 255), which a progress display shows as the stop address, complete.
    void Probing(int Address);
    // The port could not be set to Baud: nothing is searched at it, and the scan goes on with
    // the next rate (Reason says why, naming the setting, the value asked and the value kept).
    void RateNotSet(std::uint32_t Baud, const std::string& Reason);
    // A module answered the probe of Address, with a checksum when CheckSum, at ScanBaud().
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
    // A probe's reply was noise: the scan ends there. True when it ended.
    bool EndIfNoise();

    // The port ended a request: a probe that waits for its reply gets its step.
    void ScanReplyEnded();
    // The first pass has passed the stop address.
    void EndFirstPass();
    void StartSecondPass();
    void SendCarefulProbe();
    void AcceptCarefulReply(const std::string& Received);
    void EndRate();
    // Sets the port up for Rates[rateIndex] and starts its first pass with the wake-up.
    void BeginRate();
    // The port has applied the rate (or not): its first pass begins, or the rate is left out.
    void RateApplied(bool confirmed);
    void StartRate();
    // Judges bytes that came for `probe` and takes in what they say: the addresses heard, and
    // the probes to ask again. An open frame that earlier bytes left (no CR yet) is joined to
    // the first piece of these, so that a reply the link cut between two waits still names
    // its address.
    TProbeVerdict Judge(const TProbe& probe, const std::string& received, TProbeReading reading,
                        const TProbe* previous = nullptr);
    void Recheck(const TProbeVerdict& Verdict);
    // The second-pass wait of a probe whose answer took `lateMs`. Where bytes have named its
    // address, long enough for the latest answer seen at this rate too, since a link that
    // delays one answer may delay any; a probe that only saw noise or another's late answer
    // keeps its own wait, which is all an empty address costs.
    std::uint32_t CarefulWait(const TProbe& probe, std::uint32_t lateMs) const;
    // The user's rate and reply times, as the scan found them.
    void RestorePortSettings();
    Tick Now() const;

    TComDrvA* port = nullptr;
    QTimer stepTimer;
    // The rate's first pass waits for the port to confirm the rate.
    bool awaitingRate = false;
    bool stepDeferred = false;

    int startAddress = 0;
    std::vector<std::uint32_t> plan;
    std::size_t rateIndex = 0;
    struct TPortSettings {
        std::uint32_t Baud = 0;
        std::uint32_t ReplyTimeOut = 0;
        std::uint32_t RxDelimitTime = 0;
    };
    std::optional<TPortSettings> portSettings;
    // The reply time-out of a standard probe at the rate being searched.
    std::uint32_t rateTimeOut = 0;
    // When each probe of this rate last went out, and when bytes last came.
    std::map<TProbe, Tick> sentAt;
    Tick lastReceivedAt = 0;
    std::optional<TProbe> lastProbe;
    // The second pass: probes still to ask, with the wait each needs; those asked, with the
    // wait they had; probes already listed at this rate.
    std::map<TProbe, std::uint32_t> pending;
    std::map<TProbe, std::uint32_t> asked;
    std::set<TProbe> askedTwice;
    std::set<TProbe> listed;
    std::set<int> heard;
    // ms, the longest time from a probe to bytes that named its address, at this rate
    std::uint32_t longestLate = 0;
    // The bytes after the last CR so far (at most a reply's length).
    std::string openFrame;
    TProbe careful;
    // What has come for the careful probe, and when its wait ends: bytes of other modules end
    // the port's request early, and its own answer may still follow.
    std::string carefulReceived;
    Tick carefulEnd = 0;
    bool carefulListening = false;
    Tick pauseEnd = 0;
};
