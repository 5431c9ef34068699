#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/SerialPortMap.h"
#include "serial/LineTiming.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SerialPortWatcher;
class TCEdit;
class TComDrvA;

// Puts port names in ascending order of the number after "COM" (COM2 before COM10). A name
// whose characters from the fourth on are not a decimal number raises EConvertError.
std::vector<std::string> OrderPortNames(std::vector<std::string> names);

// What OK says about a time-out and delimit time that the component now holds; empty when they
// are acceptable.
QString CheckReplyTimes(std::uint32_t replyTimeOut, std::uint32_t rxDelimitTime);

// What the dialog tells about a listed port: its device, the adapter and its stable name.
QString PortDetailText(const SerialPortEntry& entry);

// The modal dialog "Setup COM Port": chooses the port, the baud rate and the reply time-out of
// the serial port component it edits, and writes them back to it only when the user confirms.
// The port list is read afresh at each opening and follows adapters plugged in and pulled while
// the dialog is open; OK pins the adapter shown for the chosen name (TComDrvA::PinDevice).
class TSetupCom : public QDialog {
    Q_OBJECT
public:
    // Where the list of ports comes from (the serial port map; tests give their own).
    using PortLister = std::function<std::vector<SerialPortEntry>()>;

    explicit TSetupCom(QWidget* parent = nullptr, PortLister lister = {});
    ~TSetupCom() override;

    // Controls
    QLabel* Label1 = nullptr;  // "COM Port : "
    QLabel* Label2 = nullptr;  // "Baud Rate: "
    QLabel* Label3 = nullptr;  // "Data Bits: "
    QLabel* Label4 = nullptr;  // "Stop Bits: "
    QLabel* Label5 = nullptr;  // "Parity : "
    QLabel* Label6 = nullptr;  // "Flow Control : "
    QLabel* Label7 = nullptr;  // "Time out (ms) : "
    QLabel* Label8 = nullptr;  // "Delimit (ms) : " (hidden)
    QLabel* Label9 = nullptr;  // "Retry : " (hidden)
    QLabel* Label10 = nullptr;  // "Echo : "
    QLabel* Label11 = nullptr;  // "RS-485 : ")
    QComboBox* ComPortBox = nullptr;
    QComboBox* BaudRateBox = nullptr;
    QComboBox* DataBitsBox = nullptr;
    QComboBox* StopBitsBox = nullptr;
    QComboBox* ParityBox = nullptr;
    QComboBox* FlowCtlBox = nullptr;
    TCEdit* TimeOutCEdit = nullptr;
    TCEdit* DelimitCEdit = nullptr;
    TCEdit* RetryCEdit = nullptr;
    // Whether the adapter gives back what it sends: "automatic", "never", "always".
    QComboBox* EchoBox = nullptr;
    // The driver switches the transceiver's direction by RTS; ticking it asks the port whether
    // its driver can, and Rs485Note says so where it cannot.
    QCheckBox* Rs485CheckBox = nullptr;
    QLabel* Rs485Note = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* mrOK = nullptr;
    // The device, adapter and by-id name of the chosen port.
    QLabel* PortInfoLabel = nullptr;
    // The dialog's own component: it carries the first port name until the main window hands
    // over its own.
    TComDrvA* ComDrv1 = nullptr;

    // Properties
    TComDrvA* Com() const { return Com_; }
    // Only stores the reference; nullptr goes back to the dialog's own component.
    void SetCom(TComDrvA* value);
    std::string ComName() const;
    int Retry() const { return Retry_; }
    void SetRetry(int value) { Retry_ = value; }

    // The index of the item each box shows.
    std::int32_t PortSel = 0;
    std::int32_t BaudSel = 0;
    std::int32_t DataBitsSel = 0;
    std::int32_t StopBitsSel = 0;
    std::int32_t ParitySel = 0;
    std::int32_t FlowSel = 0;

    // Handlers
    void FormCreate();
    void FormShow();
    void ComPortBoxChange();
    void BaudRateBoxChange();
    void DataBitsBoxChange();
    void StopBitsBoxChange();
    void ParityBoxChange();
    void FlowCtlBoxChange();
    void OkBtnClick();
    void TimeOutCEditKeyPress(QChar& Key);
    void Rs485CheckBoxClick();

    // The system reports that ports came or went: the list is read again; the chosen name stays
    // chosen, and is shown as absent while its device is away.
    void PortListChanged();

    // Functions
    void LoadPortList();
    int FindItemIndex(const QComboBox* Box, const QString& Text) const;
    void SyncBoxIndex(QComboBox* Box, std::int32_t& Index);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildForm();
    void ApplyTimeOutRule();
    void ShowPortInfo();
    // LoadPortList after the first: a list that cannot be ordered leaves the one shown (its
    // error was told at creation). Whether the list was loaded.
    bool ReloadPortList();
    // The port the dialog shows for a name: listed now, or gone while the dialog was open.
    std::optional<SerialPortEntry> ShownPort(const QString& name) const;

    PortLister Lister_;
    TComDrvA* Com_ = nullptr;
    int Retry_ = 0;
    std::map<QString, SerialPortEntry> Ports_;
    // The chosen port as it was before its device went away while the dialog was open.
    std::optional<SerialPortEntry> Absent_;
    // Only while the dialog is shown.
    std::unique_ptr<SerialPortWatcher> Watcher_;
};

extern TSetupCom* SetupCom;
