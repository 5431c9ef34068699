#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class TCEdit;
class TComDrvA;
class TTimerA;
class TUpDown;

// The dialog in which the user reads, changes and writes back the settings of one module.
// The main window attaches its serial port and names the module before each showing; while
// the dialog is open, a step (ConfigSequencer.cpp) runs one of three request sequences at a
// time against the module: a connect check, a write and a read. A step runs when there is
// something for it to do: a request was made, the port has news of a reply, or the step
// before left work that needs no waiting.
class TAConfig : public QDialog {
    Q_OBJECT
public:
    explicit TAConfig(QWidget* parent = nullptr);
    ~TAConfig() override;

    // ---- Controls
    // "Configure"
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ModeBox = nullptr;
    TCEdit* AddrCEdit = nullptr;
    TUpDown* UpDown1 = nullptr;
    TCEdit* AddrCEdit1 = nullptr;
    TCEdit* Firmware_CEdit = nullptr;
    TCEdit* ID_CEdit = nullptr;
    TCEdit* GateTimeCEdit = nullptr;
    QComboBox* DelComboBox = nullptr;
    QCheckBox* AddCR_CheckBox = nullptr;
    QCheckBox* CheckSum_CheckBox = nullptr;
    // "RS-485/422"
    QGroupBox* GroupBox2 = nullptr;
    QComboBox* RS485ModeBox = nullptr;
    QComboBox* RS485BpsBox = nullptr;
    // "RS-232"
    QGroupBox* GroupBox3 = nullptr;
    QComboBox* RS232BpsBox = nullptr;
    QComboBox* RS232DatasBox = nullptr;
    QComboBox* RS232ParBox = nullptr;
    QComboBox* RS232StopBox = nullptr;
    // bottom
    QPushButton* ReflashBtn = nullptr;
    QPushButton* UpdateBtn = nullptr;
    QPushButton* ExitBtn = nullptr;
    QLabel* Label15 = nullptr;  // the last configuration reply
    QLabel* Label17 = nullptr;  // the last configuration write, before framing
    TTimerA* TimerA = nullptr;
    // Stands in until the main window attaches its own port.
    TComDrvA* ComDrv1 = nullptr;

    // ---- Set by the main window before each showing
    void AttachPort(TComDrvA& Port);
    void SetModuleName(const std::string& Name);
    TComDrvA& Port() const { return *port; }
    const std::string& ModuleName() const { return ModuleName_; }
    std::uint8_t DeviceAddress = 0;
    bool UseCheckSum = false;
    bool ShowCheckSumOption = false;
    bool ShowDebugLabels = false;

    // ---- The dialog's own state
    std::uint8_t NewAddress = 0;
    bool LineSettingsEnabled = false;
    std::uint8_t ModeIndex = 0;
    std::uint8_t DelimiterIndex = 0;
    std::uint8_t Rs485BaudIndex = 0;
    std::uint8_t InterfaceIndex = 0;
    std::uint8_t Rs232BaudIndex = 0;
    std::uint8_t ParityIndex = 0;
    std::uint8_t DataBitsIndex = 0;
    std::uint8_t StopBitsIndex = 0;
    bool ClearingControls = false;

    // ---- State of the request sequences
    enum TSequence { sqIdle, sqConnectCheck, sqWrite, sqRead };
    std::string ReplyText;
    bool ReplyComplete = false;
    std::int32_t FailCount = 0;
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

    // Where the configuration writes that the module acknowledged in this showing have put it:
    // the address and checksum use it answers to from then on (a module with its line settings
    // enabled takes them when it restarts). Empty while no such write was acknowledged.
    struct TModulePlace {
        std::uint8_t Address = 0;
        bool CheckSum = false;
    };
    std::optional<TModulePlace> MovedTo;

    // ---- Showing and closing
    void FormShow();
    void FormClose();

    // ---- Handlers
    void UpdateBtnClick();
    void ReflashBtnClick();
    void ExitBtnClick();
    void ModeBoxChange();
    void DelComboBoxChange();
    void RS485ModeBoxChange();
    void RS485BpsBoxChange();
    void RS232BpsBoxChange();
    void RS232DatasBoxChange();
    void RS232ParBoxChange();
    void RS232StopBoxChange();
    void AddrCEditChange();
    void UpDown1Click();
    void GateTimeCEditChange();

    // ---- Showing what the module holds
    void ClearControls();
    void SyncComboIndex(QComboBox* List, std::uint8_t& Index);
    void ApplyEnableRules();
    void ApplyConfigReply(const std::string& Reply);
    // The SetConfiguration command that writes the controls as they are now; Label17 shows it.
    std::string BuildConfigurationCommand();
    void ShowInfo(const QString& Text);
    void ShowError(const QString& Text, const QString& Detail = {});

    // ---- Request sequencer (ConfigSequencer.cpp)
    // One step of the sequences.
    void TimerA10_MiniSecondTimer();
    // Asks for a step as soon as the event loop runs, while the dialog's sequences run.
    void RequestSequenceStep();
    // Whether a step would do something now, rather than wait for the port.
    bool StepDue() const;
    // The work of one step: the active sequence's next step, or the choice of the next one.
    void RunSequences();
    void TimerASecondTimer();
    void ResetSequences();
    void SendCommand(const std::string& Command);
    bool CollectReply();
    bool CheckRetry();
    // One waiting step of a sequence: with the reply in, moves `step` on to `nextStep` and runs
    // `onReply`; once the request has failed, runs `resend`.
    void AwaitReply(std::uint32_t& step, std::uint32_t nextStep,
                    const std::function<void()>& onReply, const std::function<void()>& resend);
    bool RunConnectCheck();
    bool RunWrite();
    bool RunRead();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void RunListHandlers();
    // The ten commands' write arguments as the controls hold them now.
    std::string DeviceIdText() const;
    std::string DelimiterText() const;
    std::uint16_t GateTimeValue() const;
    // The port went away under the dialog (adapter pulled): nothing more can be said to the
    // module, so the user is told and the dialog closes.
    void PortLost();

    TComDrvA* port = nullptr;
    std::string ModuleName_;
    QTimer* sequenceStep_ = nullptr;  // single-shot: runs TimerA10_MiniSecondTimer
    // What the configuration write last built would make of the module, once acknowledged.
    TModulePlace placeWritten_;
};

extern TAConfig* AConfig;
