#include "config/ConfigSequencer.h"

#include <algorithm>
#include <charconv>

#include "components/StepTimer.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "serial/LineTiming.h"

namespace {

constexpr std::int32_t FailuresBeforeDisconnect = 3;
// Reply lengths, "!" and the address included.
constexpr std::size_t DelimiterReplyLength = 4;
constexpr std::size_t GateTimeReplyLength = 7;
constexpr std::size_t ReplyHeadLength = 3;  // "!" and two address digits

// The RS-485/422 rate of a record, in bit/s.
std::uint32_t Rs485BaudOf(const ModuleConfig& config) {
    const std::string_view text =
        BaudRates[std::min<std::size_t>(config.Rs485BaudIndex, BaudRates.size() - 1)];
    std::uint32_t baud = 0;
    std::from_chars(text.data(), text.data() + text.size(), baud);
    return baud;
}

}  // namespace

TConfigSequencer::TConfigSequencer(QObject* parent) : QObject(parent) {
    stepTimer.setSingleShot(true);
    connect(&stepTimer, &QTimer::timeout, this, &TConfigSequencer::Step);
}

TConfigSequencer::~TConfigSequencer() = default;

void TConfigSequencer::AttachPort(TComDrvA& Port) {
    if (port == &Port) return;
    if (port) disconnect(port, nullptr, this, nullptr);
    port = &Port;
    for (auto news : {&TComDrvA::Received, &TComDrvA::ReplyEnded})
        connect(port, news, this, &TConfigSequencer::RequestStep);
    connect(port, &TComDrvA::SettingsApplied, this, &TConfigSequencer::RateApplied);
    connect(port, &TComDrvA::SendFailed, this, [this] {
        if (!running) return;
        Stop();
        emit NotSent();
    });
}

// Speaking to the module at a rate the port did not take would read as a module that no
// longer answers.
void TConfigSequencer::RateApplied(bool confirmed) {
    if (!running) return;
    if (confirmed) {
        RequestStep();
        return;
    }
    Stop();
    emit RateNotSet(port->SettingsProblem());
}

// ---------------------------------------------------------------------------------------------
// Driving

void TConfigSequencer::Reset() {
    FailCount = 0;
    NoisyFailures = 0;
    ConnectCheckRequested = true;
    ConnectStep = 0;
    ReadRequested = true;
    ReadStep = 0;
    WriteRequested = false;
    WriteStep = 0;
    AddressCheckStep = 0;
    AnnounceUpdate = false;
    AnnounceReflash = false;
    ActiveSequence = sqIdle;
    MovedTo.reset();
}

void TConfigSequencer::Start() {
    running = true;
    InStep = false;
    RequestStep();
}

void TConfigSequencer::Stop() {
    running = false;
    stepTimer.stop();
}

void TConfigSequencer::RequestConnectCheck() {
    ConnectCheckRequested = true;
    RequestStep();
}

void TConfigSequencer::RequestUpdate() {
    WriteRequested = true;
    ReadRequested = true;
    AnnounceUpdate = true;
    RequestStep();
}

void TConfigSequencer::RequestReflash() {
    ReadRequested = true;
    AnnounceReflash = true;
    RequestStep();
}

bool TConfigSequencer::AtRest() const {
    return ActiveSequence == sqIdle && !ConnectCheckRequested && !WriteRequested && !ReadRequested &&
           !AnnounceUpdate && !AnnounceReflash;
}

// ---------------------------------------------------------------------------------------------
// Steps

void TConfigSequencer::RequestStep() {
    if (running) ::RequestStep(stepTimer);
}

// A step is due when there is work and it does not wait for the port: the reply is in, or the
// request has ended without one, or no request is out at all.
bool TConfigSequencer::StepDue() const {
    if (!port || !port->Connected() || port->SettingsPending()) return false;
    return !AtRest() && (ReplyComplete || !port->Busy());
}

// Whoever drives the sequences may show a message from inside a step (a modal box, with the
// event loop running on); InStep keeps that from starting a second step, and what fell due
// meanwhile is taken up once the step has ended.
void TConfigSequencer::Step() {
    if (!running || !port || !port->Connected() || InStep || port->SettingsPending()) return;
    {
        StepGuard guard(InStep);
        RunSequences();
    }
    if (StepDue()) RequestStep();
    if (running && AtRest()) emit Rested();
}

void TConfigSequencer::RunSequences() {
    if (ActiveSequence != sqIdle) {
        bool more = false;
        switch (ActiveSequence) {
            case sqConnectCheck: more = RunConnectCheck(); break;
            case sqWrite: more = RunWrite(); break;
            case sqRead: more = RunRead(); break;
            case sqIdle: break;
        }
        if (!more) ActiveSequence = sqIdle;
        return;
    }
    if (RunConnectCheck()) {
        ActiveSequence = sqConnectCheck;
    } else if (RunWrite()) {
        ActiveSequence = sqWrite;
    } else if (RunRead()) {
        ActiveSequence = sqRead;
    } else if (AnnounceUpdate) {
        AnnounceUpdate = false;
        emit UpdateSucceeded();
    } else if (AnnounceReflash) {
        AnnounceReflash = false;
        emit ReflashSucceeded();
    }
}

// A command that did not go out stops the sequences at once: resending it would only be held
// back the same way, and three of them would read as a module that does not answer. A port lost
// meanwhile is left to its own report.
void TConfigSequencer::SendFrame(const std::string& Frame) {
    ReplyText.clear();
    ReplyComplete = false;
    // "$AA..." and "%AA...": the two hex digits after the command character.
    SentAddress = Frame.size() >= 3 ? Frame.substr(1, 2) : std::string();
    if (port->SendString(Frame) || !port->Connected()) return;
    Stop();
    emit NotSent();
}

void TConfigSequencer::SendCommand(const std::string& Command) { SendFrame(BuildFrame(Command, UseCheckSum)); }

// A reply is recognised at one step and handed over at the next. Whatever arrives once it is
// complete is taken from the port and dropped.
bool TConfigSequencer::CollectReply() {
    std::string received;
    port->ReadString(received);
    if (ReplyComplete) return true;
    // A line that never falls quiet (a flood, noise) must not grow the text without end; no
    // reply is anywhere near this long, so what comes beyond the limit is dropped.
    if (ReplyText.size() < TComDrvA::RxTextLimit)
        ReplyText.append(received, 0, TComDrvA::RxTextLimit - ReplyText.size());
    // A reply is a frame that names the address the command went to (a module acknowledges
    // even a change of its address under the old one): bytes of a noisy line that happen to
    // begin with "!" are no reply.
    const bool fromTheModule =
        ReplyText.size() >= 4 && ReplyText.front() == '!' &&
        (SentAddress.empty() || ReplyText.compare(1, SentAddress.size(), SentAddress) == 0);
    if (fromTheModule && ReplyText.find(CR, 1) != std::string::npos) {
        ReplyText = ParseReply(ReplyText, UseCheckSum);
        if (ReplyText.size() >= ReplyHeadLength) {
            ReplyComplete = true;
            FailCount = 0;
            NoisyFailures = 0;
        }
    }
    return false;
}

// True when the request has failed and its command is to go out again. The third failure in a
// row gives up instead: the sequences stop, nothing more is sent, and whoever drives them hears
// of it.
bool TConfigSequencer::CheckRetry() {
    if (ReplyComplete || port->Busy()) return false;
    ++FailCount;
    if (port->ReplyNoise()) ++NoisyFailures;
    if (FailCount >= FailuresBeforeDisconnect) {
        // A noisy line is the cause when any of the failures was noise: between bursts of it
        // a request may also end as a quiet line's would.
        const bool noise = NoisyFailures > 0;
        Stop();
        if (noise)
            emit LineNoise();
        else
            emit NoReply();
        return false;
    }
    return true;
}

void TConfigSequencer::AwaitReply(std::uint32_t& step, std::uint32_t nextStep,
                                  const std::function<void()>& onReply,
                                  const std::function<void()>& resend) {
    if (CollectReply()) {
        step = nextStep;
        onReply();
    } else if (CheckRetry()) {
        resend();
    }
}

std::string TConfigSequencer::ReplyBody() const {
    return ReplyText.size() > ReplyHeadLength ? ReplyText.substr(ReplyHeadLength) : std::string();
}

bool TConfigSequencer::RunConnectCheck() {
    if (!ConnectCheckRequested) return false;
    switch (ConnectStep) {
        case 0:
            SendCommand(GetModuleName(DeviceAddress));
            ConnectStep = 1;
            break;
        case 1:
            if (CollectReply()) {
                ConnectStep = 2;
                const std::string name = ReplyBody();
                // Nothing more is said to a module that is not the one asked for.
                if (name != ModuleName) {
                    Stop();
                    emit WrongModule(name);
                }
            } else if (CheckRetry()) {
                ConnectStep = 0;
            }
            break;
        default:
            ConnectStep = 0;
            ConnectCheckRequested = false;
            break;
    }
    return true;
}

void TConfigSequencer::SendProbe(bool CheckSum) {
    // Whatever came after the last reply is not the answer to this probe.
    std::string stale;
    port->ReadString(stale);
    SendFrame(BuildFrame(GetModuleName(WriteAddress), CheckSum));
}

// A probe is judged once its request has ended, by all that came for it; one that nothing
// answers is no failure of the module spoken to.
bool TConfigSequencer::RunAddressCheck() {
    switch (AddressCheckStep) {
        case 0:
            WriteAddress = values->ConfigurationToWrite().Config.NewAddress;
            if (WriteAddress == DeviceAddress) {
                AddressCheckStep = 3;
                return true;
            }
            SendProbe(false);
            AddressCheckStep = 1;
            return false;
        case 1:
        case 2: {
            if (port->Busy()) return false;
            const bool checkSum = AddressCheckStep == 2;
            std::string received;
            port->ReadString(received);
            if (const auto name = ModuleNameReply(received, checkSum)) {
                RefuseWrite(*name);
                return false;
            }
            if (checkSum) {
                AddressCheckStep = 3;
                return true;
            }
            SendProbe(true);
            AddressCheckStep = 2;
            return false;
        }
        default:
            return true;
    }
}

void TConfigSequencer::RefuseWrite(const std::string& Name) {
    WriteRequested = false;
    AnnounceUpdate = false;
    if (!AnnounceReflash) ReadRequested = false;
    emit AddressTaken(WriteAddress, Name);
}

// Every command takes its values as they are when it goes out, a resend included; only the
// new address is the one the check found free.
bool TConfigSequencer::RunWrite() {
    if (!WriteRequested) {
        WriteStep = 0;
        AddressCheckStep = 0;
        return false;
    }
    auto setDeviceId = [this] { SendCommand(SetDeviceId(DeviceAddress, values->DeviceIdToWrite())); };
    auto setDelimiter = [this] { SendCommand(SetDelimiter(DeviceAddress, values->DelimiterToWrite())); };
    auto setGateTime = [this] { SendCommand(SetGateTime(DeviceAddress, values->GateTimeToWrite())); };
    auto setConfiguration = [this] {
        TConfigWrite write = values->ConfigurationToWrite();
        write.Config.NewAddress = WriteAddress;
        SendCommand(BuildConfigurationCommand(write));
    };
    switch (WriteStep) {
        case 0:
            if (!RunAddressCheck()) break;
            setDeviceId();
            WriteStep = 1;
            break;
        case 1: AwaitReply(WriteStep, 2, setDelimiter, setDeviceId); break;
        case 2: AwaitReply(WriteStep, 3, setGateTime, setDelimiter); break;
        case 3: AwaitReply(WriteStep, 4, setConfiguration, setGateTime); break;
        case 4:
            AwaitReply(
                WriteStep, 5,
                [this] {
                    const ModuleConfig& config = written.Config;
                    const std::uint32_t baud = Rs485BaudOf(config);
                    MovedTo = TModulePlace{config.NewAddress,
                                           config.CheckSum && written.CheckSumOffered, baud};
                    // With its line settings enabled the module keeps answering at its old
                    // address until it is restarted.
                    if (!config.LineSettingsEnabled) DeviceAddress = config.NewAddress;
                    // A module answers at its new RS-485 rate from the next command on; the
                    // port follows it there, with the reply times that rate needs.
                    if (baud != port->BaudRateValue()) {
                        const TLineTiming timing =
                            LineTimingFor(baud, port->ReplyTimeOut(), port->RxDelimitTime());
                        port->SetBaudRateValue(baud);
                        port->SetReplyTimeOut(timing.ReplyTimeOut);
                        port->SetRxDelimitTime(timing.RxDelimitTime);
                    }
                },
                setConfiguration);
            break;
        default:
            WriteStep = 0;
            AddressCheckStep = 0;
            WriteRequested = false;
            break;
    }
    return true;
}

bool TConfigSequencer::RunRead() {
    if (!ReadRequested) return false;
    auto getDeviceId = [this] { SendCommand(GetDeviceId(DeviceAddress)); };
    auto getFirmware = [this] { SendCommand(GetFirmwareVersion(DeviceAddress)); };
    auto getDelimiter = [this] { SendCommand(GetDelimiter(DeviceAddress)); };
    auto getGateTime = [this] { SendCommand(GetGateTime(DeviceAddress)); };
    auto getConfiguration = [this] { SendCommand(GetConfiguration(DeviceAddress)); };
    // A reply of another length than the command's is accepted all the same: nothing is
    // reported for it and the read goes on.
    switch (ReadStep) {
        case 0:
            emit ReadBegins();
            getDeviceId();
            ReadStep = 1;
            break;
        case 1:
            AwaitReply(ReadStep, 2, [&] { emit DeviceIdRead(ReplyBody()); getFirmware(); }, getDeviceId);
            break;
        case 2:
            AwaitReply(ReadStep, 3, [&] { emit FirmwareRead(ReplyBody()); getDelimiter(); }, getFirmware);
            break;
        case 3:
            AwaitReply(
                ReadStep, 4,
                [&] {
                    if (ReplyText.size() == DelimiterReplyLength) emit DelimiterRead(ReplyBody());
                    getGateTime();
                },
                getDelimiter);
            break;
        case 4:
            AwaitReply(
                ReadStep, 5,
                [&] {
                    if (ReplyText.size() == GateTimeReplyLength) {
                        if (auto value = ParseHex(ReplyBody())) emit GateTimeRead(*value);
                    }
                    getConfiguration();
                },
                getGateTime);
            break;
        case 5:
            AwaitReply(
                ReadStep, 6,
                [&] {
                    if (ReplyText.size() == ConfigReplyLength) emit ConfigurationRead(ReplyText);
                },
                getConfiguration);
            break;
        default:
            ReadStep = 0;
            ReadRequested = false;
            break;
    }
    return true;
}

std::string TConfigSequencer::BuildConfigurationCommand(const TConfigWrite& Write) {
    const std::string command =
        SetConfiguration(DeviceAddress, Write.Config.NewAddress,
                         EncodeConfiguration(Write.Config, Write.CheckSumOffered));
    written = Write;
    emit ConfigurationWriteBuilt(command);
    return command;
}
