// The request sequences of the configuration dialog: a connect check, a write and a read, run
// one small step at a time so that the window never waits for the line. A step runs when
// something happened that it waits for: a request, bytes or the end of a reply at the port.

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "components/CEdit.h"
#include "components/StepTimer.h"
#include "components/TimerA.h"
#include "config/Config.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"

namespace {

constexpr std::int32_t FailuresBeforeDisconnect = 3;
// Reply lengths, "!" and the address included.
constexpr std::size_t DelimiterReplyLength = 4;
constexpr std::size_t GateTimeReplyLength = 7;
constexpr std::size_t ConfigurationReplyLength = 11;
constexpr std::size_t ReplyHeadLength = 3;  // "!" and two address digits

QString BodyOf(const std::string& reply) {
    return reply.size() > ReplyHeadLength ? QString::fromLatin1(reply.substr(ReplyHeadLength))
                                          : QString();
}

// Clears a step guard however the step is left.
class StepGuard {
public:
    explicit StepGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~StepGuard() { flag_ = false; }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

void TAConfig::ResetSequences() {
    FailCount = 0;
    ConnectCheckRequested = true;
    ConnectStep = 0;
    ReadRequested = true;
    ReadStep = 0;
    WriteRequested = false;
    WriteStep = 0;
    AnnounceUpdate = false;
    AnnounceReflash = false;
    ActiveSequence = sqIdle;
    MovedTo.reset();
}

void TAConfig::TimerASecondTimer() {
    ConnectCheckRequested = true;
    RequestSequenceStep();
}

void TAConfig::RequestSequenceStep() {
    if (TimerA->Enabled()) RequestStep(*sequenceStep_);
}

// A step is due when there is work and it does not wait for the port: the reply is in, or the
// request has ended without one, or no request is out at all.
bool TAConfig::StepDue() const {
    if (!port->Connected()) return false;
    const bool work = ActiveSequence != sqIdle || ConnectCheckRequested || WriteRequested ||
                      ReadRequested || AnnounceUpdate || AnnounceReflash;
    return work && (ReplyComplete || !port->Busy());
}

// Message boxes are shown from inside the step while events keep coming; InStep keeps them from
// starting a second step, and what fell due meanwhile is taken up once the step has ended.
void TAConfig::TimerA10_MiniSecondTimer() {
    if (!port->Connected() || InStep) return;
    {
        StepGuard guard(InStep);
        RunSequences();
    }
    if (StepDue()) RequestSequenceStep();
}

void TAConfig::RunSequences() {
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
        ShowInfo("Update Succeeded!");
    } else if (AnnounceReflash) {
        AnnounceReflash = false;
        ShowInfo("Reflash Succeeded!");
    }
}

void TAConfig::SendCommand(const std::string& Command) {
    port->SendString(BuildFrame(Command, UseCheckSum));
    ReplyText.clear();
    ReplyComplete = false;
}

// A reply is recognised at one step and handed over at the next. Whatever arrives once it is
// complete is taken from the port and dropped.
bool TAConfig::CollectReply() {
    std::string received;
    port->ReadString(received);
    if (ReplyComplete) return true;
    // A line that never falls quiet (a flood, noise) must not grow the text without end; no
    // reply is anywhere near this long, so what comes beyond the limit is dropped.
    if (ReplyText.size() < TComDrvA::RxTextLimit)
        ReplyText.append(received, 0, TComDrvA::RxTextLimit - ReplyText.size());
    if (ReplyText.size() >= 4 && ReplyText.front() == '!' && ReplyText.find(CR, 1) != std::string::npos) {
        ReplyText = ParseReply(ReplyText, UseCheckSum);
        if (ReplyText.size() >= ReplyHeadLength) {
            ReplyComplete = true;
            FailCount = 0;
        }
    }
    return false;
}

bool TAConfig::CheckRetry() {
    if (ReplyComplete || port->Busy()) return false;
    ++FailCount;
    if (FailCount >= FailuresBeforeDisconnect) {
        ShowError("Device Disconnect !!");
        ExitBtnClick();
    }
    return true;
}

void TAConfig::AwaitReply(std::uint32_t& step, std::uint32_t nextStep,
                          const std::function<void()>& onReply,
                          const std::function<void()>& resend) {
    if (CollectReply()) {
        step = nextStep;
        onReply();
    } else if (CheckRetry()) {
        resend();
    }
}

bool TAConfig::RunConnectCheck() {
    if (!ConnectCheckRequested) return false;
    switch (ConnectStep) {
        case 0:
            SendCommand(GetModuleName(DeviceAddress));
            ConnectStep = 1;
            break;
        case 1:
            if (CollectReply()) {
                ConnectStep = 2;
                const std::string name =
                    ReplyText.size() > ReplyHeadLength ? ReplyText.substr(ReplyHeadLength) : std::string();
                if (name != ModuleName()) {
                    ShowError("Device Connect error!!");
                    ExitBtnClick();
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

// Every command is built from the controls as they are when it goes out, a resend included.
bool TAConfig::RunWrite() {
    if (!WriteRequested) {
        WriteStep = 0;
        return false;
    }
    auto setDeviceId = [this] { SendCommand(SetDeviceId(DeviceAddress, DeviceIdText())); };
    auto setDelimiter = [this] { SendCommand(SetDelimiter(DeviceAddress, DelimiterText())); };
    auto setGateTime = [this] { SendCommand(SetGateTime(DeviceAddress, GateTimeValue())); };
    auto setConfiguration = [this] { SendCommand(BuildConfigurationCommand()); };
    switch (WriteStep) {
        case 0:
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
                    MovedTo = placeWritten_;
                    // With its line settings enabled the module keeps answering at its old
                    // address until it is restarted.
                    if (!LineSettingsEnabled) DeviceAddress = NewAddress;
                },
                setConfiguration);
            break;
        default:
            WriteStep = 0;
            WriteRequested = false;
            break;
    }
    return true;
}

bool TAConfig::RunRead() {
    if (!ReadRequested) return false;
    auto getDeviceId = [this] { SendCommand(GetDeviceId(DeviceAddress)); };
    auto getFirmware = [this] { SendCommand(GetFirmwareVersion(DeviceAddress)); };
    auto getDelimiter = [this] { SendCommand(GetDelimiter(DeviceAddress)); };
    auto getGateTime = [this] { SendCommand(GetGateTime(DeviceAddress)); };
    auto getConfiguration = [this] { SendCommand(GetConfiguration(DeviceAddress)); };
    // A reply of another length than the command's is accepted all the same: it shows nothing
    // and the read goes on.
    switch (ReadStep) {
        case 0:
            // From here until the configuration has been decoded in full, the controls may
            // hold a mix of old and new values: nothing of it may be written.
            UpdateBtn->setEnabled(false);
            getDeviceId();
            ReadStep = 1;
            break;
        case 1:
            AwaitReply(ReadStep, 2, [&] { ID_CEdit->SetText(BodyOf(ReplyText)); getFirmware(); },
                       getDeviceId);
            break;
        case 2:
            AwaitReply(ReadStep, 3,
                       [&] { Firmware_CEdit->SetText(BodyOf(ReplyText)); getDelimiter(); },
                       getFirmware);
            break;
        case 3:
            AwaitReply(
                ReadStep, 4,
                [&] {
                    if (ReplyText.size() == DelimiterReplyLength)
                        DelComboBox->setEditText(BodyOf(ReplyText));
                    getGateTime();
                },
                getDelimiter);
            break;
        case 4:
            AwaitReply(
                ReadStep, 5,
                [&] {
                    if (ReplyText.size() == GateTimeReplyLength) {
                        if (auto value = ParseHex(std::string_view(ReplyText).substr(ReplyHeadLength)))
                            GateTimeCEdit->SetText(QString::number(*value));
                    }
                    getConfiguration();
                },
                getGateTime);
            break;
        case 5:
            AwaitReply(
                ReadStep, 6,
                [&] {
                    if (ReplyText.size() == ConfigurationReplyLength) ApplyConfigReply(ReplyText);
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
