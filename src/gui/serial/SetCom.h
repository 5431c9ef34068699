#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/SerialPortMap.h"
#include "serial/LineTiming.h"
#include "serial/PortListModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SerialPortWatcher;
class TCEdit;
class TComDrvA;

// What OK says about a time-out and delimit time that the component now holds; empty when they
// are acceptable.
QString CheckReplyTimes(std::uint32_t replyTimeOut, std::uint32_t rxDelimitTime);

// The modal dialog "Setup COM Port": chooses the port, the baud rate and the reply time-out of
// the serial port component it edits, and writes them back to it only when the user confirms.
// The port list is read afresh at each opening and follows adapters plugged in and pulled while
// the dialog is open, where the system reports them (not yet on Windows). It opens on the adapter
// the component has pinned (TComDrvA::PinDevice), wherever the numbering has put it and shown as
// absent while it is unplugged, and OK pins the adapter shown for the chosen name.
class TSetupCom : public QDialog {
    Q_OBJECT
public:
    // Where the list of ports comes from, in the order of their numbers (the serial port map;
    // tests give their own).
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
    QLabel* Label11 = nullptr;  // "RS-485 : "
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

    // The system reports that ports came or went: the list is read again; the chosen adapter
    // stays chosen, and is shown as absent while it is away.
    void PortListChanged();

    // Functions
    void LoadPortList();
    int FindItemIndex(const QComboBox* Box, const QString& Text) const;
    void SyncBoxIndex(QComboBox* Box, std::int32_t& Index);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The controls, their places and handlers (SetComForm.cpp).
    void BuildForm();
    void ApplyTimeOutRule();
    void ShowPortInfo();
    // The box holds a network port name, or the start of one, as typed.
    static bool TypingNetworkPort(const QString& text);
    bool TakeNetworkPort(std::optional<SerialPortEntry>& newNetworkPort);
    void ShowPortMenu(const QPoint& at);
    void ForgetChosenNetworkPort();
    // ComPortBox shows the model's names, the chosen one chosen.
    void ShowPortList();

    PortLister Lister_;
    TComDrvA* Com_ = nullptr;
    int Retry_ = 0;
    PortListModel Ports_;
    // Only while the dialog is shown.
    std::unique_ptr<SerialPortWatcher> Watcher_;
};

extern TSetupCom* SetupCom;
