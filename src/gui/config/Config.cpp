/*
 * Runs the dialog that reads a module's configuration over a serial port, shows it for editing and
 * has it written back. The dialog holds the controls and the sequencer does the talking: buttons
 * and the one-second timer pass requests to it, and its signals fill the fields, report results or
 * end the dialog. Each showing clears the controls, opens the port and only then starts timer and
 * sequencer; each closing goes through done, which releases the port and stops both. List boxes
 * are mirrored in index fields, and the address is kept in step between its text, the up-down
 * position and the hexadecimal field.
 */
#include "config/Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <initializer_list>

#include "components/CEdit.h"
#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "components/NumberText.h"
#include "components/TimerA.h"
#include "components/UpDown.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "serial/LineNoise.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"
#include "terminal/TerminalText.h"

TAConfig* AConfig = nullptr;

TAConfig::TAConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("AConfig");
    setWindowTitle("Setup configuration");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormFont());
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    Sequencer = new TConfigSequencer(this);
    Sequencer->SetValues(*this);
    // The dialog's own port serves until another is attached. AttachPort asks the sequencer for
    // its former port, so the sequencer has to exist by now.
    AttachPort(*ComDrv1);
    CreateControls();
    ConnectSequencer();

    TimerA = new TTimerA(this);
    TimerA->setObjectName("TimerA");
    TimerA->SetIntervalSeconds(1);
    // Stays off until FormShow has opened the port.
    TimerA->SetEnabled(false);
    // The steps follow the events they wait for instead of the timer's 10 ms event, so the
    // timer wakes only for its second.
    TimerA->OnSecondTimer = [this](TTimerA*) { TimerASecondTimer(); };
}

TAConfig::~TAConfig() {
    // The timer is a child, deleted only after this body has run, and its callback uses this
    // dialog: it must not tick in between.
    TimerA->SetEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Set by the main window

void TAConfig::AttachPort(TComDrvA& Port) {
    // Without this, the loss of a port no longer used would still close the dialog. Attaching the
    // same port again keeps its connection, and UniqueConnection below prevents a second one,
    // which would report a loss twice.
    if (TComDrvA* former = Sequencer->AttachedPort(); former && former != &Port)
        disconnect(former, nullptr, this, nullptr);
    Sequencer->AttachPort(Port);
    // Queued: the port reports its loss from inside whatever touched it, often this dialog's
    // own step.
    connect(&Port, &TComDrvA::DeviceLost, this, &TAConfig::PortLost,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void TAConfig::SetModuleName(const std::string& Name) { Sequencer->ModuleName = Name; }

// Turns the sequencer's signals into changes of the controls and into messages. Bytes from the
// module are read as Latin-1, so each byte becomes one character and none is rejected.
void TAConfig::ConnectSequencer() {
    auto text = [](const std::string& bytes) { return QString::fromLatin1(bytes); };
    connect(Sequencer, &TConfigSequencer::ReadBegins, this, [this] {
        // From here until the configuration has been decoded in full, the controls may hold a
        // mix of old and new values: nothing of it may be written.
        UpdateBtn->setEnabled(false);
        ShowReading(true);
    });
    // A module with a checksum or a slow line takes seconds to give its first value: until
    // one has come, the empty fields say that it is being read.
    for (auto read : {&TConfigSequencer::DeviceIdRead, &TConfigSequencer::FirmwareRead,
                      &TConfigSequencer::DelimiterRead})
        connect(Sequencer, read, this, [this] { ShowReading(false); });
    // Gate time arrives as a number, not a text, so this signal has another type than those in the
    // list above and is connected by itself.
    connect(Sequencer, &TConfigSequencer::GateTimeRead, this, [this] { ShowReading(false); });
    connect(Sequencer, &TConfigSequencer::ConfigurationRead, this, [this] { ShowReading(false); });
    // Slots run in the order they were connected: the reading hint is gone before the value is put
    // in.
    connect(Sequencer, &TConfigSequencer::DeviceIdRead, this,
            [this, text](const std::string& id) { ID_CEdit->SetText(text(id)); });
    connect(Sequencer, &TConfigSequencer::FirmwareRead, this,
            [this, text](const std::string& firmware) { Firmware_CEdit->SetText(text(firmware)); });
    connect(Sequencer, &TConfigSequencer::DelimiterRead, this,
            [this, text](const std::string& delimiter) { DelComboBox->setEditText(text(delimiter)); });
    connect(Sequencer, &TConfigSequencer::GateTimeRead, this,
            [this](std::uint32_t value) { GateTimeCEdit->SetText(QString::number(value)); });
    connect(Sequencer, &TConfigSequencer::ConfigurationRead, this, &TAConfig::ApplyConfigReply);
    connect(Sequencer, &TConfigSequencer::ConfigurationWriteBuilt, this,
            [this, text](const std::string& command) { Label17->setText(text(command)); });
    connect(Sequencer, &TConfigSequencer::WrongModule, this,
            [this] { EndWithError("Device Connect error!!"); });
    connect(Sequencer, &TConfigSequencer::NoReply, this, [this] { EndWithError("Device Disconnect !!"); });
    // The message is modal, so the user reads it before ExitBtnClick closes the dialog. NotSent
    // and RateNotSet end the same way.
    connect(Sequencer, &TConfigSequencer::LineNoise, this, [this] {
        ShowError(LineNoiseText(Port()), LineNoiseDetail(Port()));
        ExitBtnClick();
    });
    connect(Sequencer, &TConfigSequencer::AddressTaken, this,
            [this, text](std::uint8_t address, const std::string& name) {
                // The dialog stays open here, so that another address can be tried. All three
                // texts go into one arg() call, which replaces the markers in a single pass: a
                // module name that itself contains "%2" is shown as it is.
                ShowError(
                    QStringLiteral("A module (\"%1\") answers at address %2 (%3H). The module was "
                                   "not moved there, and nothing was written: choose another "
                                   "address.")
                        .arg(text(Printable(name)), QString::number(address),
                             text(HexText(address, 2))));
            });
    connect(Sequencer, &TConfigSequencer::NotSent, this, [this] {
        ShowError(WriteErrorText(Port()), OpenErrorDetail(Port()));
        ExitBtnClick();
    });
    connect(Sequencer, &TConfigSequencer::RateNotSet, this, [this](const std::string& reason) {
        ShowError(QStringLiteral("%1 could not be set to the module's rate: %2.")
                      .arg(QString::fromLatin1(Port().PortName()), QString::fromLatin1(reason)));
        ExitBtnClick();
    });
    connect(Sequencer, &TConfigSequencer::UpdateSucceeded, this, [this] { ShowInfo("Update Succeeded!"); });
    connect(Sequencer, &TConfigSequencer::ReflashSucceeded, this, [this] { ShowInfo("Reflash Succeeded!"); });
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TAConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Running FormShow for them would throw away the user's edits and start the reading
    // again.
    if (event->spontaneous()) return;
    if (QScreen* shownOn = screen()) move(shownOn->availableGeometry().center() - rect().center());
    FormShow();
}

// Puts the dialog into its starting state, then opens the port. Timer and sequencer start only
// once the port is open; on failure neither runs and the dialog closes itself.
void TAConfig::FormShow() {
    Label15->setVisible(ShowDebugLabels);
    Label17->setVisible(ShowDebugLabels);
    CheckSum_CheckBox->setVisible(ShowCheckSumOption);
    Sequencer->Reset();
    ClearControls();
    // Whichever button the last showing ended on, this one starts on the default button.
    ReflashBtn->setFocus();
    TComDrvA& port = Port();
    // Raises a short time-out to 500 and leaves a longer one alone: 200 becomes 500, 800 stays.
    if (port.ReplyTimeOut() < 500) port.SetReplyTimeOut(500);
    if (!port.Connect()) {
        ShowOpenError(this, port, QString::fromLatin1(port.PortName()) + "open error!!");
        // Closing from inside the showing would leave the modal loop that is about to start
        // running on a hidden window; close once it runs.
        QMetaObject::invokeMethod(this, &TAConfig::ExitBtnClick, Qt::QueuedConnection);
        return;
    }
    TimerA->SetEnabled(true);
    Sequencer->Start();
}

// QDialog's accept, reject, Escape and the window's close button all end here, so the port is
// released whichever way the dialog goes.
void TAConfig::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Undoes what FormShow started. It also runs after a failed opening, when timer and sequencer were
// not started.
void TAConfig::FormClose() {
    ShowReading(false);
    Port().Disconnect();
    TimerA->SetEnabled(false);
    Sequencer->Stop();
}

void TAConfig::TimerA10_MiniSecondTimer() { Sequencer->Step(); }

void TAConfig::TimerASecondTimer() { Sequencer->RequestConnectCheck(); }

// A placeholder shows only while its field is empty, so values already read stay visible. Repeated
// calls with the same argument change nothing, which lets several signals each end the hint.
void TAConfig::ShowReading(bool Reading) {
    for (QLineEdit* field : {static_cast<QLineEdit*>(ID_CEdit), static_cast<QLineEdit*>(Firmware_CEdit),
                             static_cast<QLineEdit*>(GateTimeCEdit), static_cast<QLineEdit*>(AddrCEdit)})
        field->setPlaceholderText(Reading ? QStringLiteral("reading...") : QString());
    if (Reading)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// ShowError returns when the user has closed the message; only then does the dialog go.
void TAConfig::EndWithError(const QString& Text) {
    ShowError(Text);
    ExitBtnClick();
}

void TAConfig::PortLost() {
    // The signal is queued and may arrive after the dialog has closed; there is nothing left to
    // end then, and no message appears.
    if (!isVisible()) return;
    ShowError("Device Disconnect !!", QString::fromLocal8Bit(Port().LastErrorText()));
    ExitBtnClick();
}

void TAConfig::ShowInfo(const QString& Text) { ShowMessage(this, MessageKind::Information, Text); }

void TAConfig::ShowError(const QString& Text, const QString& Detail) {
    ShowMessage(this, MessageKind::Error, Text, Detail);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TAConfig::UpdateBtnClick() { Sequencer->RequestUpdate(); }

void TAConfig::ReflashBtnClick() { Sequencer->RequestReflash(); }

// close() leads to done and so to FormClose; callers need no clean-up of their own.
void TAConfig::ExitBtnClick() { close(); }

// ---------------------------------------------------------------------------------------------
// Controls

void TAConfig::ClearControls() {
    // While this is set, SyncComboIndex takes a text missing from its list as index 0. Otherwise
    // it would put the previous item's text back into the box just emptied.
    ClearingControls = true;
    ModeBox->setEditText(QString());
    AddrCEdit->SetText(QString());
    CheckSum_CheckBox->setChecked(false);
    AddCR_CheckBox->setChecked(false);
    Firmware_CEdit->SetText(QString());
    ID_CEdit->SetText(QString());
    GateTimeCEdit->SetText(QString());
    for (QComboBox* box : {DelComboBox, RS485ModeBox, RS485BpsBox, RS232BpsBox, RS232ParBox,
                           RS232DatasBox, RS232StopBox})
        box->setEditText(QString());
    // Called directly so that the indexes follow the emptied texts while ClearingControls is still
    // set.
    RunListHandlers();
    // Has to come after the handlers: ModeBoxChange may run ApplyEnableRules, which would enable
    // some of these controls again.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ModeBox, AddrCEdit, CheckSum_CheckBox, AddCR_CheckBox, ID_CEdit, GateTimeCEdit,
             DelComboBox, RS485ModeBox, RS485BpsBox, RS232BpsBox, RS232ParBox, RS232DatasBox,
             RS232StopBox})
        control->setEnabled(false);
    // Nothing is written to a module whose configuration has not been read in full: the
    // write would replace its settings with whatever the empty controls stand for.
    UpdateBtn->setEnabled(false);
    ClearingControls = false;
}

// Brings all eight list indexes in line with the texts their boxes show.
void TAConfig::RunListHandlers() {
    ModeBoxChange();
    DelComboBoxChange();
    RS232BpsBoxChange();
    RS232DatasBoxChange();
    RS232ParBoxChange();
    RS232StopBoxChange();
    RS485ModeBoxChange();
    RS485BpsBoxChange();
}

// Keeps `Index` equal to the place of the box's text in its list, matched exactly and with case.
// With `Index` at 3, a typed text that is not listed is replaced by item 3, so the index keeps
// standing for a real choice.
void TAConfig::SyncComboIndex(QComboBox* List, std::uint8_t& Index) {
    const int found = List->findText(List->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        Index = static_cast<std::uint8_t>(found);
        // Typing a listed text does not move the box's own current index, so it is moved here; the
        // check avoids a needless change.
        if (List->currentIndex() != found) List->setCurrentIndex(found);
    } else if (ClearingControls) {
        Index = 0;
    } else {
        List->setEditText(List->itemText(Index));
    }
}

void TAConfig::ModeBoxChange() {
    SyncComboIndex(ModeBox, ModeIndex);
    // While a read is requested the enabled states stay as they are.
    if (!Sequencer->ReadRequested) ApplyEnableRules();
}

void TAConfig::DelComboBoxChange() { SyncComboIndex(DelComboBox, DelimiterIndex); }
void TAConfig::RS485ModeBoxChange() { SyncComboIndex(RS485ModeBox, InterfaceIndex); }
void TAConfig::RS485BpsBoxChange() { SyncComboIndex(RS485BpsBox, Rs485BaudIndex); }
void TAConfig::RS232BpsBoxChange() { SyncComboIndex(RS232BpsBox, Rs232BaudIndex); }
void TAConfig::RS232DatasBoxChange() { SyncComboIndex(RS232DatasBox, DataBitsIndex); }
void TAConfig::RS232ParBoxChange() { SyncComboIndex(RS232ParBox, ParityIndex); }
void TAConfig::RS232StopBoxChange() { SyncComboIndex(RS232StopBox, StopBitsIndex); }

// Two conditions decide. With line settings enabled, mode index 0 enables everything here, while
// any other mode leaves the line boxes on and turns off the checksum and the address group. With
// line settings disabled, the line boxes and checksum are off and the address group is on,
// whatever the mode.
void TAConfig::ApplyEnableRules() {
    const bool addressable = ModeIndex == 0;
    const bool lineSettings = LineSettingsEnabled;
    for (QWidget* control : std::initializer_list<QWidget*>{ModeBox, RS485ModeBox, RS485BpsBox,
                                                            RS232BpsBox, RS232ParBox,
                                                            RS232DatasBox, RS232StopBox})
        control->setEnabled(lineSettings);
    CheckSum_CheckBox->setEnabled(lineSettings && addressable);
    for (QWidget* control : std::initializer_list<QWidget*>{ID_CEdit, GateTimeCEdit, AddrCEdit,
                                                            DelComboBox, AddCR_CheckBox})
        control->setEnabled(!lineSettings || addressable);
    // Without line settings the buttons keep the state they had.
    if (lineSettings) UpDown1->setEnabled(addressable);
}

// Takes the address from the typed text, limits it to MaxAddress and passes it on to the up-down
// position, NewAddress and the hexadecimal field. An empty field counts as address 0.
void TAConfig::AddrCEditChange() {
    const QString text = AddrCEdit->Text();
    if (text.isEmpty()) {
        UpDown1->SetPosition(0);
    } else {
        auto value = DecimalFieldValue(text, MaxAddress);
        // An empty optional compares as less than any number, so a text without a value skips this
        // branch and reaches the return below.
        if (value > MaxAddress) {
            AddrCEdit->SetText(QString::number(MaxAddress));
            // Selected, so that the next digit typed replaces the limit instead of being added to
            // it.
            AddrCEdit->selectAll();
            value = MaxAddress;
        }
        // A text that is no number (the field admits none) moves nothing.
        if (!value) return;
        UpDown1->SetPosition(static_cast<int>(*value));
    }
    // Read back from the up-down control, so that the number kept is the one its buttons step
    // from.
    NewAddress = static_cast<std::uint8_t>(UpDown1->Position());
    AddrCEdit1->SetText(QString::fromLatin1(HexText(NewAddress, 2)));
}

// Changes only the text; NewAddress and the hexadecimal field are worked out from it in
// AddrCEditChange.
void TAConfig::UpDown1Click() { AddrCEdit->SetText(QString::number(UpDown1->Position())); }

void TAConfig::GateTimeCEditChange() {
    // An empty field gives no value and so is not above the limit: it stays empty while the user
    // types a new number.
    if (DecimalFieldValue(GateTimeCEdit->Text(), MaxGateTime) > MaxGateTime) {
        GateTimeCEdit->SetText(QString::number(MaxGateTime));
        GateTimeCEdit->selectAll();
    }
}

// The address field has no button of its own in the tab order: the arrow keys step it as the
// up-down buttons beside it do.
bool TAConfig::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AddrCEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Click keeps the position inside its limits and runs OnClick, just as a press of the
            // button does.
            UpDown1->Click(key == Qt::Key_Up ? TUpDown::btNext : TUpDown::btPrev);
            // The key is used up here and does not reach the edit field.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
