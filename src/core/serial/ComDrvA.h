#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommDevice.h"
#include "platform/TickCount.h"
#include "serial/EchoFilter.h"
#include "serial/PortLink.h"
#include "serial/ReplyRules.h"

enum TPortNumber {
    pnCustom, pnCOM1, pnCOM2, pnCOM3, pnCOM4, pnCOM5, pnCOM6, pnCOM7, pnCOM8,
    pnCOM9, pnCOM10, pnCOM11, pnCOM12, pnCOM13, pnCOM14, pnCOM15, pnCOM16
};

enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200, br128000, br256000
};

enum TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum TFlowControl { fcCustom, fcNONE, fcSoftware, fcHardware };
enum THwFlowControl { hfNONE, hfNONERTSON, hfRTSCTS };
enum TSwFlowControl { sfNONE, sfXONXOFF };

enum TLineStatusBit { lsCTS = 1, lsDSR = 2, lsRING = 4, lsRLSD = 8 };
using TLineStatus = unsigned;  // a set of TLineStatusBit

class TComDrvA;
using TReceiveDataEvent =
    std::function<void(TComDrvA* Sender, const std::string& DataString, std::uint32_t DataSize)>;

// The program's only access to a serial port, in the names the windows and the command line
// use: a face over the port link (TPortLink, which owns the device, applies whole line settings
// and tells whether the device took them, and drains written frames as the device takes them)
// and the reply path (ReplyPath.cpp: the echo filter, the receive text and the reply rules
// that decide when the reply to the last write is complete or has timed out). All of it runs
// on the GUI thread and only when something happens: bytes arrive (the device's readiness),
// the device can take more, or a deadline falls due; nothing here ever waits for the port.
// Where the device offers no readiness, the port is polled every PollInterval, and only while
// a reply is awaited. Nothing here raises: operations return a Boolean or a count.
class TComDrvA : public QObject {
    Q_OBJECT
public:
    // Finds the device that a port name stands for now, as a path that stays with it (the
    // serial port map's StableDevicePath by default).
    using PortResolver = std::function<std::optional<std::string>(const std::string& portName)>;

    explicit TComDrvA(QObject* owner = nullptr);
    // For tests: a fake device, a fake tick and a resolver of their own.
    TComDrvA(QObject* owner, std::unique_ptr<CommDevice> device, TickSource& ticks = SystemTicks(),
             PortResolver resolver = {});
    ~TComDrvA() override;

    // ms: the poll of a device without readiness, and the rest of one that wakes for nothing
    static constexpr std::uint16_t PollInterval = TReplyRules::PollInterval;
    // ms a command's first byte may wait for the port to take it; all of it may take this and
    // its time on the line.
    static constexpr std::uint16_t WriteTimeout = 200;
    // Most bytes RxText holds; what arrives beyond it before the next ReadString is dropped.
    static constexpr std::size_t RxTextLimit = 65536;

    // Settings
    TPortNumber Port() const;
    void SetPort(TPortNumber value);
    std::string PortName() const;
    void SetPortName(const std::string& value);
    // The adapter the port name was chosen for. Once pinned, every Connect opens that device,
    // wherever the numbering of the names has moved since, and fails while it is absent rather
    // than open whatever else has the name now. The port setup pins the device it showed for
    // the name at OK; a name without a pin is pinned to what it stands for at the first Connect
    // that finds it. Another port name drops the pin. Ignored while the port is open.
    void PinDevice(const std::string& stablePath);
    std::string PinnedDevice() const;
    TBaudRate BaudRate() const;
    void SetBaudRate(TBaudRate value);
    std::uint32_t BaudRateValue() const;
    void SetBaudRateValue(std::uint32_t value);
    std::uint32_t DataBits() const;
    void SetDataBits(std::uint32_t value);
    std::uint32_t StopBits() const;
    void SetStopBits(std::uint32_t value);
    TParity Parity() const;
    void SetParity(TParity value);
    std::string ParityStr() const;
    void SetParityStr(const std::string& value);
    TFlowControl Flow() const;
    void SetFlow(TFlowControl value);
    std::string FlowStr() const;
    void SetFlowStr(const std::string& value);
    THwFlowControl HwFlow() const;
    void SetHwFlow(THwFlowControl value);
    TSwFlowControl SwFlow() const;
    void SetSwFlow(TSwFlowControl value);
    std::uint32_t InBufSize() const;
    void SetInBufSize(std::uint32_t value);
    std::uint32_t OutBufSize() const;
    void SetOutBufSize(std::uint32_t value);
    std::uint32_t RxBufSize() const { return InBufSize(); }
    void SetRxBufSize(std::uint32_t value) { SetInBufSize(value); }
    std::uint32_t TxBufSize() const { return OutBufSize(); }
    void SetTxBufSize(std::uint32_t value) { SetOutBufSize(value); }
    std::uint32_t StopBitsCode() const;
    std::uint32_t ReplyTimeOut() const;
    void SetReplyTimeOut(std::uint32_t value);
    std::uint32_t RxDelimitTime() const;
    void SetRxDelimitTime(std::uint32_t value);
    bool EnableDTROnOpen() const;
    void SetEnableDTROnOpen(bool value);
    bool CheckLineStatus() const;
    void SetCheckLineStatus(bool value);
    // Whether the adapter gives back what is sent: automatic finds out at the first request of
    // each session that gets bytes back. The echo is dropped before the reply rules see it, so
    // it neither starts nor ends a reply. Takes effect at the next Connect.
    TEchoMode EchoMode() const;
    void SetEchoMode(TEchoMode value);
    // The echo is being dropped in this session.
    bool EchoRemoved() const;
    // The driver switches the RS-485 transceiver's direction by RTS (Linux's RS-485 mode);
    // where it cannot, Connect fails and says why. Off leaves the driver as it is.
    bool Rs485Direction() const;
    void SetRs485Direction(bool value);
    TReceiveDataEvent OnReceiveData;

    // Operations
    // Opens the port; true when it is open. Never waits: a local port has opened or failed by
    // the time it returns, a network port is still opening (ConnectPending) and ConnectEnded
    // tells later, as after BeginConnect; whoever needs it open checks.
    bool Connect();
    enum class TConnecting { Open, Opening, Failed };
    // Starts opening the port. A local port has opened or failed when this returns; a network
    // port goes on meanwhile (look-up, connection, the server's answers to the settings) and
    // ConnectEnded tells how it ended, never from inside this call.
    TConnecting BeginConnect();
    // Gives up an opening under way; no ConnectEnded follows.
    void CancelConnect();
    bool ConnectPending() const;
    bool ApplySettings();
    // A change of line settings made on the open port has not yet ended (SettingsApplied
    // follows).
    bool SettingsPending() const;
    // Why the last change on the open port did not end confirmed: the setting, the value
    // asked and the value kept.
    std::string SettingsProblem() const;
    TSettingsOutcome SettingsOutcome() const;
    void Disconnect();
    bool Connected() const;
    TLineStatus GetLineStatus();
    bool FlushBuffers(bool receiveSide, bool transmitSide);
    int CountRx() const;
    std::uint16_t OutFreeSpace();
    // SendString for a block of bytes: `length` when it was taken, else 0.
    std::uint32_t SendData(const char* block, std::uint32_t length);
    // Queues the text for the port and arms the reply to it; true when it was taken. It goes
    // out as the port can take it, never waiting on the caller's thread: its first byte
    // within WriteTimeout, all of it within WriteTimeout and its time on the line. A text
    // that did not go out in full gets no reply: the request is at rest again, the part the
    // driver still holds is dropped, and LastErrorText says why ("the port took N of the M
    // bytes ..."); SendFailed tells when that happens after this call, false here when at
    // once. A port lost meanwhile has been closed and reported by DeviceLost.
    bool SendString(const std::string& text);
    // The last text sent is not yet all with the driver.
    bool Sending() const;
    bool ReadString(std::string& text);
    void LockRx();
    void UnlockRx();

    // Reply state
    bool TxDone() const;
    bool Busy() const;
    bool ReplyDone() const;
    bool ReplyTimedOut() const;
    bool ReplyArmed() const;
    // The last request ended as noise: bytes came without the quiet gap that ends a reply for
    // longer than the longest reply takes at the rate (a flood, an unbiased line). The text
    // holds what came, up to RxTextLimit.
    bool ReplyNoise() const;

    // One look at the port: collects what has arrived and applies the reply rules at the tick
    // of now. Arriving bytes, the deadlines and the poll call it; tests call it directly.
    void PollTick();
    int RxLockCount() const;
    // The tick at which the component will look at the port next by itself (a deadline of the
    // reply rules, or the poll of a device without readiness); none while no reply is armed.
    std::optional<Tick> NextLook() const;
    // The component's tick, for timing requests made through it.
    Tick Now() const;

    // Why the last Connect failed (or why the open port was lost, or why the last SendString
    // did not go out), in the system's words, for the detail of the error box; its kind; and
    // what the user can do about it (may be empty).
    std::string LastErrorText() const;
    CommError LastErrorKind() const;
    std::string LastErrorAdvice() const;
    // The device node that the last Connect opened (or tried to open).
    std::string DevicePath() const;

signals:
    // A change of line settings on the open port has ended: confirmed by the device, or not
    // (SettingsProblem says why). A sequence that needs the new settings goes on only after
    // this says confirmed.
    void SettingsApplied(bool confirmed);
    // An opening that BeginConnect left under way has ended; when it failed, LastErrorText
    // tells why.
    void ConnectEnded(bool opened);
    // The open port went away (adapter pulled, far end hung up). Emitted once; by then the port
    // is closed, a request that was out has ended as timed out (Busy false, ReplyTimedOut
    // true), and LastErrorText tells why.
    void DeviceLost();
    // The text of the last SendString did not go out in full by its deadline, or the port
    // failed while it drained: the request is at rest and LastErrorText says why.
    void SendFailed();
    // Bytes were added to the receive text.
    void Received();
    // The automatic echo setting has found, at the first request of this session, that the
    // adapter gives back what is sent; from now on the echo is dropped. Once a session.
    void EchoFound();
    // The request that the last send armed has ended: Busy has dropped, and ReplyDone,
    // ReplyTimedOut or ReplyNoise tells how (a lost device ends it as timed out).
    void ReplyEnded();

private:
    void ChoosePortName(const std::string& name);
    bool FinishConnect();
    LineSettings CurrentLineSettings() const;
    void OpeningEnded(bool opened);
    void UseDeviceFor(const std::string& path);
    void ApplyIfOpen();
    void ApplyLineChange();
    void PutReplyAtRest();
    std::size_t Look();
    void LookWhenReadable();
    void RunReplyDetection();
    Tick LineMs(std::uint32_t bytes) const;
    void PlanNextLook();
    bool CheckDeviceLost();
    enum class UnsentWhy { WriteFailed, LinesOff, TimedOut };
    void EndUnsent(UnsentWhy why, std::uint32_t written = 0, std::uint32_t length = 0);
    void FrameStopped(bool timedOut);

    struct State;
    std::unique_ptr<State> d;
};

// The platform and its version. On Linux: "LNX", and the kernel's major version times 65536
// plus its minor version (kernel 6.1 gives 0x00060001); "??" and 0 when the system cannot say.
std::string PlatformCode();
std::uint32_t PlatformVersion();
