#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/ModuleConfig.h"

class TComDrvA;

// A configuration write as it goes out: the record (NewAddress the address the module is to
// take, LineSettingsEnabled as the module reported it) and whether its checksum bit may be
// written at all.
struct TConfigWrite {
    ModuleConfig Config;
    bool CheckSumOffered = true;
};

// Where a write takes its values from, at the moment each command goes out (a resend
// included): the configuration dialog's controls as the user leaves them, or the settings a
// command line asked for.
class TConfigValues {
public:
    virtual ~TConfigValues() = default;
    virtual std::string DeviceIdToWrite() = 0;
    virtual std::string DelimiterToWrite() = 0;
    virtual std::uint16_t GateTimeToWrite() = 0;
    virtual TConfigWrite ConfigurationToWrite() = 0;
};

// The request sequences that talk to one module about its configuration, without a window:
// a connect check that asks for the module's name, a write that sends the four settings
// commands, and a read that sends the five reading commands. One runs at a time, a small step
// at a time, each step when something happened that it waits for (a request, bytes or the end
// of a reply at the port), so that whoever drives it never waits for the line. Replies are
// gathered across steps, accepted only when complete and valid, and a command that got no
// valid reply goes out again; the third failure in a row gives up.
//
// A write that would move the module to another address first asks that address for its
// module name, as the scan does (without, then with a checksum): where a module answers, the
// write is refused before anything is written, so that two modules never share an address.
//
// The configuration dialog drives it and shows what it reads; the command line drives it and
// prints what it reads. Either attaches an open port, sets the module, Reset()s and Start()s.
class TConfigSequencer : public QObject {
    Q_OBJECT
public:
    explicit TConfigSequencer(QObject* parent = nullptr);
    ~TConfigSequencer() override;

    void AttachPort(TComDrvA& Port);
    // Only once a port is attached.
    TComDrvA& Port() const { return *port; }
    // The port attached, or none yet.
    TComDrvA* AttachedPort() const { return port; }
    // Must outlive the sequencer's use of it.
    void SetValues(TConfigValues& Values) { values = &Values; }

    // ---- The module spoken to
    std::string ModuleName;
    std::uint8_t DeviceAddress = 0;
    bool UseCheckSum = false;

    // ---- State of the request sequences
    enum TSequence { sqIdle, sqConnectCheck, sqWrite, sqRead };
    std::string ReplyText;
    bool ReplyComplete = false;
    std::int32_t FailCount = 0;
    // The address the last command went to, as its frame spells it.
    std::string SentAddress;
    // Of the failures in a row, those that ended as noise (TComDrvA::ReplyNoise).
    std::int32_t NoisyFailures = 0;
    TSequence ActiveSequence = sqIdle;
    bool InStep = false;
    bool ConnectCheckRequested = false;
    std::int32_t ConnectStep = 0;
    bool WriteRequested = false;
    std::uint32_t WriteStep = 0;
    bool ReadRequested = false;
    std::uint32_t ReadStep = 0;
    bool AnnounceUpdate = false;
    bool AnnounceReflash = false;
    // The check of the address a write moves the module to, before its first command: 0 not
    // begun, 1 the probe without a checksum is out, 2 the one with a checksum, 3 no module
    // answered (or the write moves nothing).
    std::int32_t AddressCheckStep = 0;
    // The address the write gives the module: the one the check found free, whatever the
    // values say by the time the configuration goes out.
    std::uint8_t WriteAddress = 0;

    // Where the configuration writes that the module acknowledged since the last Reset have
    // put it: the address and checksum use it answers to from then on (a module with its line
    // settings enabled takes them when it restarts), and the RS-485 rate it answers at. Empty
    // while no such write was acknowledged.
    struct TModulePlace {
        std::uint8_t Address = 0;
        bool CheckSum = false;
        std::uint32_t Baud = 0;
        bool operator==(const TModulePlace&) const = default;
    };
    std::optional<TModulePlace> MovedTo;

    // ---- Driving
    // A new start: a connect check and a read are due, nothing else; nothing failed yet.
    void Reset();
    // Steps run from now on, the first as soon as the event loop runs; Stop ends that.
    void Start();
    void Stop();
    // A connect check falls due (the dialog asks once a second).
    void RequestConnectCheck();
    // A write and then a read; "Update Succeeded!" once every sequence has ended.
    void RequestUpdate();
    // A read; "Reflash Succeeded!" once every sequence has ended.
    void RequestReflash();
    // Every sequence has ended and nothing is due.
    bool AtRest() const;

    // ---- Steps
    // One step of the sequences; nothing while the port is closed or a step is running.
    void Step();
    // Asks for a step as soon as the event loop runs, while the sequences run.
    void RequestStep();
    // Whether a step would do something now, rather than wait for the port.
    bool StepDue() const;
    // The work of one step: the active sequence's next step, or the choice of the next one.
    void RunSequences();
    void SendCommand(const std::string& Command);
    bool CollectReply();
    bool CheckRetry();
    bool RunConnectCheck();
    // The write's first step: true once the address the write moves the module to is free.
    bool RunAddressCheck();
    bool RunWrite();
    bool RunRead();
    // The SetConfiguration command that writes `Write` to the module at DeviceAddress; what it
    // would make of the module is remembered for when the module acknowledges it.
    std::string BuildConfigurationCommand(const TConfigWrite& Write);

signals:
    // A read begins: until ConfigurationRead has decoded in full, what has been shown is a mix
    // of old and new values.
    void ReadBegins();
    // The read's answers, each as it is accepted. The delimiter and the gate time only when
    // their reply has the length of the command's; the configuration reply only when it has 11
    // characters ("!", the address digits and the configuration field).
    void DeviceIdRead(const std::string& Text);
    void FirmwareRead(const std::string& Text);
    void DelimiterRead(const std::string& Text);
    void GateTimeRead(std::uint32_t Value);
    void ConfigurationRead(const std::string& Reply);
    // A configuration write was built, before framing.
    void ConfigurationWriteBuilt(const std::string& Command);
    // The module at DeviceAddress gave another name than ModuleName ("Device Connect error!!").
    // The sequences have stopped.
    void WrongModule(const std::string& Name);
    // Three requests in a row got no valid reply ("Device Disconnect !!"). The sequences have
    // stopped.
    void NoReply();
    // As NoReply, but the last of the three ended as noise (TComDrvA::ReplyNoise): the line
    // does not go quiet, which no check of the module mends.
    void LineNoise();
    // A module (named Name) answers at Address, where the write would have moved the module:
    // nothing was written, and the write and the read an Update asked for are dropped (a read
    // would put the module's values over what was to be written). The sequences go on.
    void AddressTaken(std::uint8_t Address, const std::string& Name);
    // A command did not go out in full: the port held it back or refused it (its LastErrorText
    // says why). The sequences have stopped.
    void NotSent();
    // The port did not take the rate the module is spoken to at (the module's own, or the one
    // a write moved it to): Reason names the setting, the value asked and the value kept. The
    // sequences have stopped.
    void RateNotSet(const std::string& Reason);
    // Every sequence that an Update or a Reflash asked for has ended.
    void UpdateSucceeded();
    void ReflashSucceeded();
    // A step ended with every sequence ended and nothing due.
    void Rested();

private:
    // One waiting step of a sequence: with the reply in, moves `step` on to `nextStep` and runs
    // `onReply`; once the request has failed, runs `resend`.
    void AwaitReply(std::uint32_t& step, std::uint32_t nextStep,
                    const std::function<void()>& onReply, const std::function<void()>& resend);
    std::string ReplyBody() const;
    // Sends a framed request and awaits its reply; one that does not go out stops everything
    // (NotSent).
    void SendFrame(const std::string& Frame);
    // Asks WriteAddress for its module name.
    void SendProbe(bool CheckSum);
    void RefuseWrite(const std::string& Name);
    void RateApplied(bool confirmed);

    TComDrvA* port = nullptr;
    TConfigValues* values = nullptr;
    bool running = false;
    QTimer stepTimer;  // single-shot: runs Step
    // What the configuration write last built would make of the module, once acknowledged.
    TConfigWrite written;
};
