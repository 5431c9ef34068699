#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "config/ConfigSequencer.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TCEdit;
class TComDrvA;
class TTimerA;
class TUpDown;

// The dialog in which the user reads, changes and writes back the settings of one module.
// The main window attaches its serial port and names the module before each showing; while
// the dialog is open, its Sequencer runs the connect check, the write and the read against
// the module, and the dialog shows what they read and hands them what the user set.
//
// Config.cpp holds the showing, the buttons and the controls' handlers; ConfigForm.cpp builds
// the controls; ConfigRecord.cpp maps the configuration record to the controls and back.
class TAConfig : public QDialog, private TConfigValues {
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

    // The request sequences; the module's address and checksum use live there.
    TConfigSequencer* Sequencer = nullptr;

    // ---- Set by the main window before each showing (with Sequencer->DeviceAddress and
    // Sequencer->UseCheckSum)
    void AttachPort(TComDrvA& Port);
    void SetModuleName(const std::string& Name);
    TComDrvA& Port() const { return Sequencer->Port(); }
    const std::string& ModuleName() const { return Sequencer->ModuleName; }
    bool ShowCheckSumOption = false;
    bool ShowDebugLabels = false;

    // ---- The dialog's own state
    static constexpr std::uint32_t MaxAddress = 255;
    static constexpr std::uint32_t MaxGateTime = 65535;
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

    // ---- The timer's events
    // TimerA's one-second event, the only one wired: a connect check falls due.
    void TimerASecondTimer();
    // One step of the sequences. Not wired to TimerA's 10 ms event: the sequencer runs its steps
    // when the port reports bytes or the end of a reply (TConfigSequencer::RequestStep), so the
    // timer does not wake every 10 ms.
    void TimerA10_MiniSecondTimer();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ConnectSequencer();
    void RunListHandlers();
    // What the write sends: the controls as they are now.
    std::string DeviceIdToWrite() override;
    std::string DelimiterToWrite() override;
    std::uint16_t GateTimeToWrite() override;
    TConfigWrite ConfigurationToWrite() override;
    // The sequences gave up on the module, or found another one at its address: the user is
    // told and the dialog closes.
    void EndWithError(const QString& Text);
    // Until the first value of a read has come, the empty fields say "reading..." and the
    // pointer is busy.
    void ShowReading(bool Reading);
    // The port went away under the dialog (adapter pulled): nothing more can be said to the
    // module, so the user is told and the dialog closes.
    void PortLost();
};

extern TAConfig* AConfig;
