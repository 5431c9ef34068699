#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TickCount.h"

class CommDevice;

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

// The program's only access to a serial port. Holds the settings, opens and closes the port,
// writes with a time limit, and collects everything that arrives into one receive text; a
// 10 ms poll on the GUI thread decides when the reply to the last write is complete or has
// timed out. Nothing here raises: operations return a Boolean or a count.
class TComDrvA : public QObject {
    Q_OBJECT
public:
    explicit TComDrvA(QObject* owner = nullptr);
    ~TComDrvA() override;

    // Settings
    TPortNumber Port() const;
    void SetPort(TPortNumber value);
    std::string PortName() const;
    void SetPortName(const std::string& value);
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
    std::uint32_t ReplyTimeOut() const;
    void SetReplyTimeOut(std::uint32_t value);
    std::uint32_t RxDelimitTime() const;
    void SetRxDelimitTime(std::uint32_t value);
    bool EnableDTROnOpen() const;
    void SetEnableDTROnOpen(bool value);
    bool CheckLineStatus() const;
    void SetCheckLineStatus(bool value);
    TReceiveDataEvent OnReceiveData;

    // Operations
    bool Connect();
    bool ApplySettings();
    void Disconnect();
    bool Connected() const;
    TLineStatus GetLineStatus();
    bool FlushBuffers(bool receiveSide, bool transmitSide);
    int CountRx() const;
    std::uint16_t OutFreeSpace();
    std::uint32_t SendDataTimed(const char* block, std::uint32_t length, std::uint32_t timeLimitMs);
    std::uint32_t SendData(const char* block, std::uint32_t length);
    bool SendString(const std::string& text);
    bool ReadString(std::string& text);
    void LockRx();
    void UnlockRx();

    // Reply state
    bool TxDone() const;
    bool Busy() const;
    bool ReplyDone() const;
    bool ReplyTimedOut() const;
    bool ReplyArmed() const;

    // Why the last Connect failed, in the system's words, for the detail of the open error box.
    std::string LastErrorText() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Names of the platform and its version, as the port component reports them.
std::string PlatformCode();
std::uint32_t PlatformVersion();
