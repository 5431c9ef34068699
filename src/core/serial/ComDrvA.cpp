#include "serial/ComDrvA.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/ComName.h"
#include "platform/CommDeviceNetwork.h"
#include "platform/NetworkPortName.h"
#include "platform/SystemVersion.h"
#include "ports/SerialPortMap.h"
#include "serial/ComDrvAState.h"

namespace {

constexpr std::array<std::uint32_t, 16> BaudRateTable = {
    0, 110, 300, 600, 1200, 2400, 4800, 9600, 14400,
    19200, 38400, 56000, 57600, 115200, 128000, 256000};

constexpr std::array<const char*, 5> ParityWords = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
constexpr std::array<const char*, 4> FlowWords = {"Custom", "NONE", "Software", "Hardware"};

constexpr std::uint32_t MinBufSize = 128;

constexpr const char* HeldBackAdvice =
    "Its output is held back: with flow control on, by the far end (CTS off, or an XOFF "
    "received); without, by an adapter that does not send. Check the wiring, the far end and "
    "the flow control setting.";
constexpr std::uint32_t MaxBufSize = 8192;

std::optional<std::string> DeviceFromPortMap(const std::string& portName) {
    auto entry = FindSerialPort(portName);
    if (!entry) return std::nullopt;
    return StableDevicePath(*entry);
}

template <std::size_t N>
int IndexOfWord(const std::array<const char*, N>& words, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == words[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace


TComDrvA::TComDrvA(QObject* owner) : TComDrvA(owner, CreateSystemCommDevice()) {
    d->chooseDevice = true;
}

TComDrvA::TComDrvA(QObject* owner, std::unique_ptr<CommDevice> device, TickSource& ticks,
                   PortResolver resolver)
    : QObject(owner), d(std::make_unique<State>()) {
    d->link = std::make_unique<TPortLink>(device ? std::move(device) : CreateSystemCommDevice());
    connect(d->link.get(), &TPortLink::SettingsApplied, this, &TComDrvA::SettingsApplied);
    d->lineChange.setSingleShot(true);
    d->lineChange.setInterval(0);
    connect(&d->lineChange, &QTimer::timeout, this, &TComDrvA::ApplyLineChange);
    connect(d->link.get(), &TPortLink::FrameStopped, this, &TComDrvA::FrameStopped);
    d->link->SetWriteHooks({[this]() -> std::uint32_t { return OutFreeSpace(); },
                            [this](std::string_view piece) {
                                const auto count = static_cast<std::uint32_t>(piece.size());
                                d->rules.Written(d->ticks->Now(), LineMs(count));
                                d->echo.Sent(std::string(piece));
                            }});
    d->ticks = &ticks;
    d->resolver = resolver ? std::move(resolver) : PortResolver(DeviceFromPortMap);
    d->lookTimer.setTimerType(Qt::PreciseTimer);
    d->lookTimer.setSingleShot(true);
    connect(&d->lookTimer, &QTimer::timeout, this, &TComDrvA::PollTick);
    d->readinessRest.setSingleShot(true);
    d->readinessRest.setInterval(PollInterval);
    connect(&d->readinessRest, &QTimer::timeout, this, [this] {
        if (d->readiness) d->readiness->setEnabled(true);
    });
}

TComDrvA::~TComDrvA() { Disconnect(); }

// ---------------------------------------------------------------------------------------------
// Settings

// The settings that the windows and sequences change one property at a time go to the device
// whole, once; the property shows the new value at once, and SettingsApplied tells whether the
// line took it.
void TComDrvA::ApplyIfOpen() {
    if (Connected()) d->lineChange.start();
}

void TComDrvA::ApplyLineChange() {
    if (!Connected()) return;
    d->link->Apply(CurrentLineSettings());
    if (CheckDeviceLost()) return;
    if (d->rs485Direction && !d->link->Device().EnableRs485Direction() && CheckDeviceLost()) return;
    // Whatever came at the old settings is no reply to anything sent at the new ones.
    if (!FlushBuffers(true, true) && CheckDeviceLost()) return;
}

bool TComDrvA::SettingsPending() const {
    return Connected() && (d->lineChange.isActive() || d->link->SettingsPending());
}

TSettingsOutcome TComDrvA::SettingsOutcome() const { return d->link->Outcome(); }

std::string TComDrvA::SettingsProblem() const {
    return SettingsProblemText(d->link->Outcome(), d->link->Refusal(), d->link->Device().LastError());
}

TPortNumber TComDrvA::Port() const { return d->port; }

void TComDrvA::SetPort(TPortNumber value) {
    if (Connected() || value < pnCustom || value > pnCOM16) return;
    d->port = value;
    if (value != pnCustom) ChoosePortName("COM" + std::to_string(static_cast<int>(value)));
}

void TComDrvA::ChoosePortName(const std::string& name) {
    if (name != d->portName) d->pinnedDevice.clear();
    d->portName = name;
}

std::string TComDrvA::PortName() const { return d->portName; }

void TComDrvA::SetPortName(const std::string& value) {
    if (Connected()) return;
    const auto name = NormalComName(value);
    if (!name) return;
    d->port = pnCustom;
    ChoosePortName(*name);
}

void TComDrvA::PinDevice(const std::string& stablePath) {
    if (!Connected()) d->pinnedDevice = stablePath;
}

std::string TComDrvA::PinnedDevice() const { return d->pinnedDevice; }

TBaudRate TComDrvA::BaudRate() const { return d->baudRate; }

void TComDrvA::SetBaudRate(TBaudRate value) {
    if (value < brCustom || value > br256000) return;
    d->baudRate = value;
    if (value != brCustom) d->baudRateValue = BaudRateTable[value];
    ApplyIfOpen();
}

std::uint32_t TComDrvA::BaudRateValue() const { return d->baudRateValue; }

void TComDrvA::SetBaudRateValue(std::uint32_t value) {
    d->baudRateValue = value;
    d->baudRate = brCustom;
    ApplyIfOpen();
}

std::uint32_t TComDrvA::DataBits() const { return d->dataBits; }

void TComDrvA::SetDataBits(std::uint32_t value) {
    if (value < 5 || value > 8) return;
    d->dataBits = value;
    ApplyIfOpen();
}

std::uint32_t TComDrvA::StopBits() const { return d->stopBitsCode == 2 ? 2 : 1; }
std::uint32_t TComDrvA::StopBitsCode() const { return d->stopBitsCode; }

void TComDrvA::SetStopBits(std::uint32_t value) {
    if (value != 1 && value != 2) return;
    d->stopBitsCode = value == 2 ? 2 : 0;
    ApplyIfOpen();
}

TParity TComDrvA::Parity() const { return d->parity; }

void TComDrvA::SetParity(TParity value) {
    if (value < ptNONE || value > ptSPACE) return;
    d->parity = value;
    ApplyIfOpen();
}

std::string TComDrvA::ParityStr() const { return ParityWords[d->parity]; }

void TComDrvA::SetParityStr(const std::string& value) {
    int index = IndexOfWord(ParityWords, value);
    if (index >= 0) SetParity(static_cast<TParity>(index));
}

TFlowControl TComDrvA::Flow() const { return d->flow; }

void TComDrvA::SetFlow(TFlowControl value) {
    if (value < fcCustom || value > fcHardware) return;
    d->flow = value;
    d->hwFlow = value == fcHardware ? hfRTSCTS : hfNONE;
    d->swFlow = value == fcSoftware ? sfXONXOFF : sfNONE;
    ApplyIfOpen();
}

std::string TComDrvA::FlowStr() const { return FlowWords[d->flow]; }

void TComDrvA::SetFlowStr(const std::string& value) {
    int index = IndexOfWord(FlowWords, value);
    if (index >= 0) SetFlow(static_cast<TFlowControl>(index));
}

THwFlowControl TComDrvA::HwFlow() const { return d->hwFlow; }

void TComDrvA::SetHwFlow(THwFlowControl value) {
    if (d->flow != fcCustom || value < hfNONE || value > hfRTSCTS) return;
    d->hwFlow = value;
    ApplyIfOpen();
}

TSwFlowControl TComDrvA::SwFlow() const { return d->swFlow; }

void TComDrvA::SetSwFlow(TSwFlowControl value) {
    if (d->flow != fcCustom || value < sfNONE || value > sfXONXOFF) return;
    d->swFlow = value;
    ApplyIfOpen();
}

std::uint32_t TComDrvA::InBufSize() const { return d->inBufSize; }

void TComDrvA::SetInBufSize(std::uint32_t value) {
    if (Connected()) return;
    d->inBufSize = std::clamp(value, MinBufSize, MaxBufSize);
    d->rxBuffer.assign(d->inBufSize, 0);
}

std::uint32_t TComDrvA::OutBufSize() const { return d->outBufSize; }

void TComDrvA::SetOutBufSize(std::uint32_t value) {
    if (Connected()) return;
    d->outBufSize = std::clamp(value, MinBufSize, MaxBufSize);
}

std::uint32_t TComDrvA::ReplyTimeOut() const { return d->rules.ReplyTimeOut; }
void TComDrvA::SetReplyTimeOut(std::uint32_t value) {
    d->rules.ReplyTimeOut = value;
    PlanNextLook();
}
std::uint32_t TComDrvA::RxDelimitTime() const { return d->rules.RxDelimitTime; }
void TComDrvA::SetRxDelimitTime(std::uint32_t value) {
    d->rules.RxDelimitTime = value;
    PlanNextLook();
}
bool TComDrvA::EnableDTROnOpen() const { return d->enableDtrOnOpen; }
void TComDrvA::SetEnableDTROnOpen(bool value) { d->enableDtrOnOpen = value; }
bool TComDrvA::CheckLineStatus() const { return d->checkLineStatus; }
void TComDrvA::SetCheckLineStatus(bool value) { d->checkLineStatus = value; }

TEchoMode TComDrvA::EchoMode() const {
    return d->echo.Mode();
}

void TComDrvA::SetEchoMode(TEchoMode value) {
    if (value < emAutomatic || value > emAlways) return;
    d->echo.SetMode(value);
}

bool TComDrvA::EchoRemoved() const {
    return Connected() && d->echo.Removing();
}

bool TComDrvA::Rs485Direction() const {
    return d->rs485Direction;
}

void TComDrvA::SetRs485Direction(bool value) {
    d->rs485Direction = value;
    ApplyIfOpen();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool TComDrvA::Connect() {
    (void)BeginConnect();
    return Connected();
}

// A network port name needs the network device, any other the system's.
void TComDrvA::UseDeviceFor(const std::string& path) {
    const bool network = IsNetworkPortName(path);
    if (d->chooseDevice && network != d->networkDevice)
        d->link->SetDevice(network ? CreateNetworkCommDevice() : CreateSystemCommDevice());
    d->networkDevice = network;
}

TComDrvA::TConnecting TComDrvA::BeginConnect() {
    if (Connected()) return TConnecting::Open;
    if (d->opening) return TConnecting::Opening;
    d->lastError = {};
    if (d->pinnedDevice.empty()) {
        auto path = d->resolver(d->portName);
        if (!path) {
            d->devicePath.clear();
            // The advice names the list only where it has something to choose from.
            d->lastError = {CommError::NotFound, 0, d->portName + ": no such serial port",
                            ListSerialPorts().empty()
                                ? "Connect the adapter: no serial port is listed on this computer."
                                : "Connect the adapter, or choose one of the ports that are listed."};
            return TConnecting::Failed;
        }
        d->pinnedDevice = *path;
    }
    d->devicePath = d->pinnedDevice;
    UseDeviceFor(d->pinnedDevice);
    d->link->Listen(
        {[this] { LookWhenReadable(); }, [this](bool opened) { OpeningEnded(opened); }, {}, {}});
    if (!d->link->Device().Open(d->pinnedDevice)) {
        d->lastError = d->link->Device().LastError();
        // Whatever has the name now is not the adapter that was chosen: it is not opened.
        if (d->lastError.kind == CommError::NotFound && !d->networkDevice)
            d->lastError.text = "the adapter chosen as " + d->portName + " is unplugged (" +
                                d->lastError.text + ")";
        return TConnecting::Failed;
    }
    if (d->link->Device().Opening()) {
        d->opening = true;
        // The settings travel with the opening; ApplySettings finds them taken.
        (void)d->link->Device().Configure(CurrentLineSettings());
        return TConnecting::Opening;
    }
    return FinishConnect() ? TConnecting::Open : TConnecting::Failed;
}

void TComDrvA::OpeningEnded(bool opened) {
    if (!d->opening) return;
    d->opening = false;
    if (!opened) d->lastError = d->link->Device().LastError();
    emit ConnectEnded(opened && FinishConnect());
}

void TComDrvA::CancelConnect() {
    if (!d->opening) return;
    d->opening = false;
    d->link->Device().CancelOpen();
}

bool TComDrvA::ConnectPending() const {
    return d->opening;
}

bool TComDrvA::FinishConnect() {
    if (!d->networkDevice) {
        std::error_code unresolved;
        const std::filesystem::path node = std::filesystem::canonical(d->pinnedDevice, unresolved);
        if (!unresolved) d->devicePath = node.string();
    }
    if (!ApplySettings()) {
        d->lastError = d->link->Device().LastError();
        Disconnect();
        return false;
    }
    d->link->Opened(CurrentLineSettings());
    // Reads never wait and every write call is given its own short limit, so there are no
    // port time-outs to set here.
    if (const int descriptor = d->link->Device().ReadinessDescriptor(); descriptor >= 0) {
        d->readiness = new QSocketNotifier(static_cast<qintptr>(descriptor), QSocketNotifier::Read, this);
        connect(d->readiness, &QSocketNotifier::activated, this, &TComDrvA::LookWhenReadable);
    }
    d->wakesOnArrival = d->readiness || d->link->Device().WakesOnArrival();
    d->emptyWakes = 0;
    d->echo.StartSession();
    d->rules.TransmitterReported = d->link->Device().TransmitterEmpty().has_value();
    return true;
}

LineSettings TComDrvA::CurrentLineSettings() const {
    LineSettings line;
    line.baudRate = d->baudRateValue;
    line.dataBits = d->dataBits;
    line.parity = static_cast<CommParity>(d->parity);
    line.stopBits = StopBits();
    line.rtsCtsHandshake = d->hwFlow == hfRTSCTS;
    line.rtsOn = d->hwFlow == hfNONERTSON;
    line.xonXoff = d->swFlow == sfXONXOFF;
    // A quarter of the input buffer; InBufSize is at most 8192, so the 4096 cap of older
    // systems can never apply.
    line.xonXoffLimit = d->inBufSize / 4;
    line.dtrOn = d->enableDtrOnOpen;
    return line;
}

bool TComDrvA::ApplySettings() {
    if (!Connected()) return false;
    if (!d->link->Device().Configure(CurrentLineSettings())) return false;
    if (d->rs485Direction && !d->link->Device().EnableRs485Direction()) return false;
    if (!FlushBuffers(true, true)) return false;
    return d->link->Device().SetQueueSizes(d->inBufSize, d->outBufSize);
}

void TComDrvA::Disconnect() {
    CancelConnect();
    if (!Connected()) return;
    d->lookTimer.stop();
    d->readinessRest.stop();
    d->lineChange.stop();
    d->link->Closed();
    if (d->readiness) {
        // Often called from the notifier's own signal (the device went away), so it goes later;
        // it must not watch the descriptor once that is closed.
        d->readiness->setEnabled(false);
        d->readiness->deleteLater();
        d->readiness = nullptr;
    }
    d->wakesOnArrival = false;
    d->link->Device().Close();
    PutReplyAtRest();
}

bool TComDrvA::Connected() const { return d->link->Device().IsOpen(); }

// A device that went away shows as a lost-device failure of whatever touched it. The port is
// then closed here, once, so that nothing watches or asks a dead handle again (its descriptor
// reports hang-up for ever, and every call fails) and the windows hear of it once. Closing
// also frees the device node, so that the adapter comes back under the same name.
bool TComDrvA::CheckDeviceLost() {
    if (!Connected() || d->link->Device().LastError().kind != CommError::DeviceLost) return false;
    d->lastError = d->link->Device().LastError();
    if (d->lastError.advice.empty())
        d->lastError.advice = "The device went away. Reconnect it, then open the port again.";
    const bool requestOut = d->rules.ReplyArmed();
    Disconnect();
    // The request that was out can get no reply now: it ends as a time-out does, so that a
    // window that tells the two outcomes apart by the flags sees the right one.
    if (requestOut) d->rules.EndUnanswered();
    emit DeviceLost();
    if (requestOut) emit ReplyEnded();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Small queries

TLineStatus TComDrvA::GetLineStatus() {
    if (!Connected()) return 0;
    unsigned lines = 0;
    if (!d->link->Device().GetModemLines(lines)) {
        CheckDeviceLost();
        return 0;
    }
    TLineStatus status = 0;
    if (lines & mlCTS) status |= lsCTS;
    if (lines & mlDSR) status |= lsDSR;
    if (lines & mlRING) status |= lsRING;
    if (lines & mlDCD) status |= lsRLSD;
    return status;
}

bool TComDrvA::FlushBuffers(bool receiveSide, bool transmitSide) {
    if (!Connected()) return false;
    d->rxText.clear();
    if (transmitSide) d->link->DropFrame();
    const bool purged = d->link->Device().Purge(receiveSide, transmitSide);
    if (purged && transmitSide) {
        d->rules.OutputPurged(d->ticks->Now());
        d->echo.OutputPurged();
    }
    PlanNextLook();
    return purged;
}

int TComDrvA::CountRx() const { return Connected() ? static_cast<int>(d->rxText.size()) : 0; }

std::uint16_t TComDrvA::OutFreeSpace() {
    if (!Connected()) return 0;
    QueueCounts counts;
    if (!d->link->Device().GetQueueCounts(counts)) {
        CheckDeviceLost();
        return 0;
    }
    // A queue that holds more than OutBufSize (a driver that counts its own buffers too) has no
    // room; taking the difference modulo 65536 would report almost 64 KiB free.
    if (counts.output >= d->outBufSize) return 0;
    return static_cast<std::uint16_t>(d->outBufSize - counts.output);
}

// ---------------------------------------------------------------------------------------------
// Writing

void TComDrvA::PutReplyAtRest() {
    d->rules.PutAtRest();
    d->replyEndedUnsaid = false;
}

// Characters take their time on the line: start bit, data bits, parity bit and stop bits each.
Tick TComDrvA::LineMs(std::uint32_t bytes) const {
    return LineTimeMs(bytes, d->baudRateValue,
                      1 + d->dataBits + (d->parity != ptNONE ? 1 : 0) + StopBits());
}

std::uint32_t TComDrvA::SendData(const char* block, std::uint32_t length) {
    return SendString(std::string(block, length)) ? length : 0;
}

// The frame goes to the link's queue: what the driver takes now goes at once, the rest as it
// takes more, and the window thread never waits for it. The reply rules run from the first
// byte, and the command counts as on its way until the last one has gone to the driver.
bool TComDrvA::SendString(const std::string& text) {
    if (text.empty()) return true;
    if (!Connected()) return false;
    const auto length = static_cast<std::uint32_t>(text.size());
    if (d->link->Sending()) {
        // The command before is still on its way: this one would follow it unawaited or
        // overtake it. It is not taken; the one before ends by its own deadline.
        d->lastError = {CommError::Timeout, 0,
                        "the port has not yet taken the command before this one (" +
                            std::to_string(d->link->SentCount()) + " of its " +
                            std::to_string(d->link->FrameLength()) + " bytes went)",
                        HeldBackAdvice};
        return false;
    }
    d->writeError = {};
    if (d->checkLineStatus && GetLineStatus() == 0) {
        if (Connected()) EndUnsent(UnsentWhy::LinesOff);
        return false;
    }
    d->rules.LongestReplyMs = LineMs(LongestReplyLength);
    d->rxSinceSend = 0;
    d->rules.SendBegins(d->ticks->Now());
    d->rules.Arm();
    const int deadline = static_cast<int>(WriteTimeout + LineMs(length));
    switch (d->link->Send(text, WriteTimeout, deadline)) {
        case TPortLink::TDrain::Whole:
        case TPortLink::TDrain::Waiting:
            PlanNextLook();
            return true;
        case TPortLink::TDrain::Failed:
            break;
    }
    if (CheckDeviceLost() || !Connected()) return false;
    d->writeError = d->link->Device().LastError();
    EndUnsent(UnsentWhy::WriteFailed, 0, length);
    return false;
}

bool TComDrvA::Sending() const { return d->link->Sending(); }

void TComDrvA::FrameStopped(bool timedOut) {
    if (!Connected()) return;
    const auto sent = static_cast<std::uint32_t>(d->link->SentCount());
    const auto length = static_cast<std::uint32_t>(d->link->FrameLength());
    if (!timedOut) {
        if (CheckDeviceLost() || !Connected()) return;
        d->writeError = d->link->Device().LastError();
    }
    EndUnsent(timedOut ? UnsentWhy::TimedOut : UnsentWhy::WriteFailed, sent, length);
    if (Connected()) emit SendFailed();
}

// No module answers a command that did not reach it whole, so nothing is awaited; and what of
// it the driver still holds would reach the line once the hold ends, in front of the next
// command, which the module would then not understand either.
void TComDrvA::EndUnsent(UnsentWhy why, std::uint32_t written, std::uint32_t length) {
    const std::string bytes = std::to_string(length) + " bytes of the command";
    switch (why) {
        case UnsentWhy::WriteFailed:
            d->lastError = d->writeError;
            break;
        case UnsentWhy::LinesOff:
            d->lastError = {
                CommError::Other, 0,
                "no modem input line (CTS, DSR, RI, DCD) is on, and the port sends nothing then",
                "Check that the far end is connected and powered."};
            break;
        case UnsentWhy::TimedOut: {
            const std::string limit =
                std::to_string(written == 0 ? WriteTimeout : WriteTimeout + LineMs(length)) + " ms";
            d->lastError = {
                CommError::Timeout, 0,
                written == 0 ? "the port took none of the " + bytes + " in " + limit
                             : "the port took " + std::to_string(written) + " of the " + bytes +
                                   " in " + limit,
                HeldBackAdvice};
            break;
        }
    }
    d->link->DropFrame();
    if (!d->link->Device().Purge(false, true) && CheckDeviceLost()) return;
    d->rules.OutputPurged(d->ticks->Now());
    d->echo.OutputPurged();
    PutReplyAtRest();
    PlanNextLook();
}

// ---------------------------------------------------------------------------------------------
// Diagnostics


std::string TComDrvA::LastErrorText() const { return d->lastError.text; }
CommError TComDrvA::LastErrorKind() const { return d->lastError.kind; }
std::string TComDrvA::LastErrorAdvice() const { return d->lastError.advice; }
std::string TComDrvA::DevicePath() const { return d->devicePath; }

std::string PlatformCode() {
    SystemVersion version = QuerySystemVersion();
    return version.known ? version.code : "??";
}

std::uint32_t PlatformVersion() {
    SystemVersion version = QuerySystemVersion();
    return version.known ? version.major * 65536u + version.minor : 0;
}
