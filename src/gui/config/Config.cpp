#include "config/Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <initializer_list>
#include <string_view>

#include "components/CEdit.h"
#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "components/NumberText.h"
#include "components/TimerA.h"
#include "components/UpDown.h"
#include "protocol/Hex.h"
#include "protocol/ModuleConfig.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"
#include "terminal/TerminalText.h"

TAConfig* AConfig = nullptr;

namespace {

constexpr std::uint32_t MaxAddress = 255;
constexpr std::uint32_t MaxGateTime = 65535;

template <std::size_t N>
QStringList ItemsOf(const std::array<std::string_view, N>& items) {
    QStringList list;
    for (std::string_view item : items)
        list << QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size()));
    return list;
}

// An editable drop-down list whose change handler runs only for what the user does (typing,
// choosing an item); texts set from code run nothing. Without a completer, so that a typed
// character is judged on its own rather than after an inline completion.
QComboBox* NewList(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->addItems(items);
    box->setEditText(QString());
    return box;
}

TCEdit* NewCEdit(QWidget* parent, const char* name, TCodeType codeType, int maxLength) {
    auto* edit = new TCEdit(parent);
    edit->setObjectName(name);
    edit->SetCodeType(codeType);
    edit->SetMaxLength(maxLength);
    return edit;
}

QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    if (buddy) {
        label->setBuddy(buddy);
        buddy->setAccessibleName(text.trimmed());
    }
    return label;
}

// A row of `grid`: the caption in the first column and the field it names in the second.
void AddField(QGridLayout* grid, int row, const QString& caption, QWidget* field) {
    grid->addWidget(NewLabel(grid->parentWidget(), caption, field), row, 0);
    grid->addWidget(field, row, 1);
}

}  // namespace

TAConfig::TAConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("AConfig");
    setWindowTitle("Setup configuration");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormFont());
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    Sequencer = new TConfigSequencer(this);
    Sequencer->SetValues(*this);
    AttachPort(*ComDrv1);
    CreateControls();
    ConnectSequencer();

    TimerA = new TTimerA(this);
    TimerA->setObjectName("TimerA");
    TimerA->SetIntervalSeconds(1);
    TimerA->SetEnabled(false);
    // The steps follow the events they wait for instead of the timer's 10 ms event, so the
    // timer wakes only for its second.
    TimerA->OnSecondTimer = [this](TTimerA*) { TimerASecondTimer(); };
}

TAConfig::~TAConfig() {
    TimerA->SetEnabled(false);
}

void TAConfig::CreateControls() {
    // ---- "Configure"
    GroupBox1 = new QGroupBox("Configure", this);
    ModeBox = NewList(GroupBox1, "ModeBox", ItemsOf(Modes));
    AddrCEdit = NewCEdit(GroupBox1, "AddrCEdit", ctDEC, 3);
    UpDown1 = new TUpDown(GroupBox1);
    UpDown1->setObjectName("UpDown1");
    UpDown1->SetRange(0, MaxAddress);
    AddrCEdit1 = NewCEdit(GroupBox1, "AddrCEdit1", ctHEX, 2);
    AddrCEdit1->setEnabled(false);
    Firmware_CEdit = NewCEdit(GroupBox1, "Firmware_CEdit", ctASC, 0);
    Firmware_CEdit->setEnabled(false);
    ID_CEdit = NewCEdit(GroupBox1, "ID_CEdit", ctASC, 32);
    GateTimeCEdit = NewCEdit(GroupBox1, "GateTimeCEdit", ctDEC, 5);
    DelComboBox = NewList(GroupBox1, "DelComboBox", ItemsOf(Delimiters));
    AddCR_CheckBox = new QCheckBox("Add <cr>", GroupBox1);
    AddCR_CheckBox->setObjectName("AddCR_CheckBox");
    CheckSum_CheckBox = new QCheckBox("Check Sum", GroupBox1);
    CheckSum_CheckBox->setObjectName("CheckSum_CheckBox");

    auto* configure = new QGridLayout(GroupBox1);
    configure->addWidget(ModeBox, 0, 0, 1, 5);
    ModeBox->setAccessibleName("Mode");
    configure->addWidget(NewLabel(GroupBox1, "Address"), 1, 0);
    configure->addWidget(NewLabel(GroupBox1, "Dec"), 1, 1);
    auto* address = new QHBoxLayout;
    address->setSpacing(0);
    address->addWidget(AddrCEdit);
    address->addWidget(UpDown1);
    AddrCEdit->setFixedWidth(AddrCEdit->fontMetrics().horizontalAdvance("0000") + 12);
    UpDown1->setFixedHeight(AddrCEdit->sizeHint().height());
    AddrCEdit1->setFixedWidth(AddrCEdit->fontMetrics().horizontalAdvance("000") + 12);
    configure->addLayout(address, 1, 2);
    configure->addWidget(NewLabel(GroupBox1, "Hex"), 1, 3);
    configure->addWidget(AddrCEdit1, 1, 4);
    configure->addWidget(NewLabel(GroupBox1, "Version", Firmware_CEdit), 2, 0);
    configure->addWidget(Firmware_CEdit, 2, 1, 1, 4);
    configure->addWidget(NewLabel(GroupBox1, "Device ID", ID_CEdit), 3, 0);
    configure->addWidget(ID_CEdit, 3, 1, 1, 4);
    configure->addWidget(NewLabel(GroupBox1, "Gate time", GateTimeCEdit), 4, 0);
    configure->addWidget(GateTimeCEdit, 4, 1, 1, 2);
    configure->addWidget(NewLabel(GroupBox1, "10ms/Unit"), 4, 3, 1, 2);
    configure->addWidget(NewLabel(GroupBox1, "Command Dellimit : ", DelComboBox), 5, 0, 1, 2);
    configure->addWidget(DelComboBox, 5, 2);
    configure->addWidget(AddCR_CheckBox, 6, 0, 1, 2);
    configure->addWidget(CheckSum_CheckBox, 6, 2, 1, 3);
    AddrCEdit->setAccessibleName("Address, decimal");
    UpDown1->setAccessibleName("Address, step");
    AddrCEdit1->setAccessibleName("Address, hexadecimal");
    AddrCEdit->installEventFilter(this);

    // ---- "RS-485/422"
    GroupBox2 = new QGroupBox("RS-485/422", this);
    RS485ModeBox = NewList(GroupBox2, "RS485ModeBox", ItemsOf(Interfaces));
    RS485BpsBox = NewList(GroupBox2, "RS485BpsBox", ItemsOf(BaudRates));
    auto* rs485 = new QGridLayout(GroupBox2);
    AddField(rs485, 0, "Interface", RS485ModeBox);
    AddField(rs485, 1, "Baudrate", RS485BpsBox);
    rs485->addWidget(NewLabel(GroupBox2, "Data bits        8"), 2, 0, 1, 2);
    rs485->addWidget(NewLabel(GroupBox2, "Parity             None"), 3, 0, 1, 2);
    rs485->addWidget(NewLabel(GroupBox2, "Stop bits        1"), 4, 0, 1, 2);
    rs485->setRowStretch(5, 1);
    RS485ModeBox->setAccessibleName("RS-485/422 interface");
    RS485BpsBox->setAccessibleName("RS-485/422 baudrate");

    // ---- "RS-232"
    GroupBox3 = new QGroupBox("RS-232", this);
    RS232BpsBox = NewList(GroupBox3, "RS232BpsBox", ItemsOf(BaudRates));
    RS232DatasBox = NewList(GroupBox3, "RS232DatasBox", ItemsOf(DataBits));
    RS232ParBox = NewList(GroupBox3, "RS232ParBox", ItemsOf(Parities));
    RS232StopBox = NewList(GroupBox3, "RS232StopBox", ItemsOf(StopBits));
    auto* rs232 = new QGridLayout(GroupBox3);
    AddField(rs232, 0, "Baudrate", RS232BpsBox);
    AddField(rs232, 1, "Data bits", RS232DatasBox);
    AddField(rs232, 2, "Parity", RS232ParBox);
    AddField(rs232, 3, "Stop bits", RS232StopBox);
    rs232->setRowStretch(4, 1);
    RS232BpsBox->setAccessibleName("RS-232 baudrate");
    RS232DatasBox->setAccessibleName("RS-232 data bits");
    RS232ParBox->setAccessibleName("RS-232 parity");
    RS232StopBox->setAccessibleName("RS-232 stop bits");

    // ---- bottom
    ReflashBtn = new QPushButton("Reflash", this);
    ReflashBtn->setObjectName("ReflashBtn");
    UpdateBtn = new QPushButton("Update", this);
    UpdateBtn->setObjectName("UpdateBtn");
    ExitBtn = new QPushButton("Exit", this);
    ExitBtn->setObjectName("ExitBtn");
    Label15 = new QLabel(this);
    Label15->setObjectName("Label15");
    Label17 = new QLabel(this);
    Label17->setObjectName("Label17");
    for (QLabel* label : {Label15, Label17}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Hidden as FormShow leaves them unless asked for: the first showing is sized without
        // them, as every later one is.
        label->hide();
    }
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             AddCR_CheckBox, CheckSum_CheckBox, ReflashBtn, UpdateBtn, ExitBtn})
        button->setAccessibleName(button->text());
    Label15->setAccessibleName("Last configuration reply");
    Label17->setAccessibleName("Last configuration write");

    auto* lineSides = new QVBoxLayout;
    lineSides->addWidget(GroupBox2);
    lineSides->addWidget(GroupBox3);
    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBox1, 3);
    groups->addLayout(lineSides, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ReflashBtn);
    buttons->addWidget(UpdateBtn);
    buttons->addWidget(ExitBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(groups);
    main->addLayout(buttons);
    main->addWidget(Label15);
    main->addWidget(Label17);
    // The size the controls need, the same at every showing; the frame is not sizeable.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Reflash is the one default button: Enter in an edit field reads the module again and
    // never starts a write. A button that has the focus takes Enter itself while it has it.
    // Escape leaves as Exit does.
    for (QPushButton* button : {ReflashBtn, UpdateBtn, ExitBtn}) button->setAutoDefault(true);
    ReflashBtn->setDefault(true);

    const QList<QWidget*> tabOrder = {ModeBox, AddrCEdit, ID_CEdit, GateTimeCEdit, DelComboBox,
                                      AddCR_CheckBox, CheckSum_CheckBox, RS485ModeBox,
                                      RS485BpsBox, RS232BpsBox, RS232DatasBox, RS232ParBox,
                                      RS232StopBox, ReflashBtn, UpdateBtn, ExitBtn};
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // ---- handlers
    connect(UpdateBtn, &QPushButton::clicked, this, &TAConfig::UpdateBtnClick);
    connect(ReflashBtn, &QPushButton::clicked, this, &TAConfig::ReflashBtnClick);
    connect(ExitBtn, &QPushButton::clicked, this, &TAConfig::ExitBtnClick);
    auto bindList = [this](QComboBox* box, void (TAConfig::*handler)()) {
        connect(box->lineEdit(), &QLineEdit::textEdited, this, handler);
        connect(box, &QComboBox::activated, this, handler);
    };
    bindList(ModeBox, &TAConfig::ModeBoxChange);
    bindList(DelComboBox, &TAConfig::DelComboBoxChange);
    bindList(RS485ModeBox, &TAConfig::RS485ModeBoxChange);
    bindList(RS485BpsBox, &TAConfig::RS485BpsBoxChange);
    bindList(RS232BpsBox, &TAConfig::RS232BpsBoxChange);
    bindList(RS232DatasBox, &TAConfig::RS232DatasBoxChange);
    bindList(RS232ParBox, &TAConfig::RS232ParBoxChange);
    bindList(RS232StopBox, &TAConfig::RS232StopBoxChange);
    connect(AddrCEdit, &QLineEdit::textChanged, this, &TAConfig::AddrCEditChange);
    connect(GateTimeCEdit, &QLineEdit::textChanged, this, &TAConfig::GateTimeCEditChange);
    UpDown1->OnClick = [this](TUpDown::TUDBtnType) { UpDown1Click(); };
}

// ---------------------------------------------------------------------------------------------
// Set by the main window

void TAConfig::AttachPort(TComDrvA& Port) {
    if (TComDrvA* former = Sequencer->AttachedPort(); former && former != &Port)
        disconnect(former, nullptr, this, nullptr);
    Sequencer->AttachPort(Port);
    // Queued: the port reports its loss from inside whatever touched it, often this dialog's
    // own step.
    connect(&Port, &TComDrvA::DeviceLost, this, &TAConfig::PortLost,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void TAConfig::SetModuleName(const std::string& Name) { Sequencer->ModuleName = Name; }

void TAConfig::ConnectSequencer() {
    auto text = [](const std::string& bytes) { return QString::fromLatin1(bytes); };
    connect(Sequencer, &TConfigSequencer::ReadBegins, this, [this] {
        // From here until the configuration has been decoded in full, the controls may hold a
        // mix of old and new values: nothing of it may be written.
        UpdateBtn->setEnabled(false);
    });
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
    connect(Sequencer, &TConfigSequencer::AddressTaken, this,
            [this, text](std::uint8_t address, const std::string& name) {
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
    connect(Sequencer, &TConfigSequencer::UpdateSucceeded, this, [this] { ShowInfo("Update Succeeded!"); });
    connect(Sequencer, &TConfigSequencer::ReflashSucceeded, this, [this] { ShowInfo("Reflash Succeeded!"); });
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TAConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* shownOn = screen()) move(shownOn->availableGeometry().center() - rect().center());
    FormShow();
}

void TAConfig::FormShow() {
    Label15->setVisible(ShowDebugLabels);
    Label17->setVisible(ShowDebugLabels);
    CheckSum_CheckBox->setVisible(ShowCheckSumOption);
    Sequencer->Reset();
    ClearControls();
    // Whichever button the last showing ended on, this one starts on the default button.
    ReflashBtn->setFocus();
    TComDrvA& port = Port();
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

void TAConfig::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TAConfig::FormClose() {
    Port().Disconnect();
    TimerA->SetEnabled(false);
    Sequencer->Stop();
}

void TAConfig::TimerA10_MiniSecondTimer() { Sequencer->Step(); }

void TAConfig::TimerASecondTimer() { Sequencer->RequestConnectCheck(); }

void TAConfig::EndWithError(const QString& Text) {
    ShowError(Text);
    ExitBtnClick();
}

void TAConfig::PortLost() {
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

void TAConfig::ExitBtnClick() { close(); }

// ---------------------------------------------------------------------------------------------
// Controls

void TAConfig::ClearControls() {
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
    RunListHandlers();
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

void TAConfig::SyncComboIndex(QComboBox* List, std::uint8_t& Index) {
    const int found = List->findText(List->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) {
        Index = static_cast<std::uint8_t>(found);
        if (List->currentIndex() != found) List->setCurrentIndex(found);
    } else if (ClearingControls) {
        Index = 0;
    } else {
        List->setEditText(List->itemText(Index));
    }
}

void TAConfig::ModeBoxChange() {
    SyncComboIndex(ModeBox, ModeIndex);
    if (!Sequencer->ReadRequested) ApplyEnableRules();
}

void TAConfig::DelComboBoxChange() { SyncComboIndex(DelComboBox, DelimiterIndex); }
void TAConfig::RS485ModeBoxChange() { SyncComboIndex(RS485ModeBox, InterfaceIndex); }
void TAConfig::RS485BpsBoxChange() { SyncComboIndex(RS485BpsBox, Rs485BaudIndex); }
void TAConfig::RS232BpsBoxChange() { SyncComboIndex(RS232BpsBox, Rs232BaudIndex); }
void TAConfig::RS232DatasBoxChange() { SyncComboIndex(RS232DatasBox, DataBitsIndex); }
void TAConfig::RS232ParBoxChange() { SyncComboIndex(RS232ParBox, ParityIndex); }
void TAConfig::RS232StopBoxChange() { SyncComboIndex(RS232StopBox, StopBitsIndex); }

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
    if (lineSettings) UpDown1->setEnabled(addressable);
}

void TAConfig::AddrCEditChange() {
    const QString text = AddrCEdit->Text();
    if (text.isEmpty()) {
        UpDown1->SetPosition(0);
    } else {
        auto value = DecimalFieldValue(text, MaxAddress);
        if (value > MaxAddress) {
            AddrCEdit->SetText(QString::number(MaxAddress));
            AddrCEdit->selectAll();
            value = MaxAddress;
        }
        // A text that is no number (the field admits none) moves nothing.
        if (!value) return;
        UpDown1->SetPosition(static_cast<int>(*value));
    }
    NewAddress = static_cast<std::uint8_t>(UpDown1->Position());
    AddrCEdit1->SetText(QString::fromLatin1(HexText(NewAddress, 2)));
}

void TAConfig::UpDown1Click() { AddrCEdit->SetText(QString::number(UpDown1->Position())); }

void TAConfig::GateTimeCEditChange() {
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
            UpDown1->Click(key == Qt::Key_Up ? TUpDown::btNext : TUpDown::btPrev);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// What the module holds

void TAConfig::ApplyConfigReply(const std::string& Reply) {
    Label15->setText(QString::fromLatin1(Reply));
    const DecodedConfig decoded = DecodeConfiguration(Reply, Sequencer->DeviceAddress, ModuleName());
    const ModuleConfig& config = decoded.Config;
    auto reached = [&decoded](DecodeStep step) { return decoded.LastStep >= step; };
    auto item = [](auto& list, std::uint8_t index) {
        const std::string_view text = list[index < list.size() ? index : list.size() - 1];
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    };
    if (!reached(DecodeStep::Address)) return;
    NewAddress = config.NewAddress;
    AddrCEdit->SetText(QString::number(config.NewAddress));
    if (!reached(DecodeStep::Rs232Baud)) return;
    RS232BpsBox->setEditText(item(BaudRates, config.Rs232BaudIndex));
    if (!reached(DecodeStep::Rs485Baud)) return;
    RS485BpsBox->setEditText(item(BaudRates, config.Rs485BaudIndex));
    if (!reached(DecodeStep::Mode)) return;
    ModeBox->setEditText(item(Modes, config.ModeIndex));
    CheckSum_CheckBox->setChecked(config.CheckSum);
    RS485ModeBox->setEditText(item(Interfaces, config.InterfaceIndex));
    if (!reached(DecodeStep::Option)) return;
    LineSettingsEnabled = config.LineSettingsEnabled;
    AddCR_CheckBox->setChecked(config.AddCR);
    if (!decoded.Complete()) return;
    RS232ParBox->setEditText(item(Parities, config.ParityIndex));
    RS232StopBox->setEditText(item(StopBits, config.StopBitsIndex));
    RS232DatasBox->setEditText(item(DataBits, config.DataBitsIndex));
    RunListHandlers();
    ApplyEnableRules();
    UpdateBtn->setEnabled(true);
}

std::string TAConfig::BuildConfigurationCommand() {
    return Sequencer->BuildConfigurationCommand(ConfigurationToWrite());
}

TConfigWrite TAConfig::ConfigurationToWrite() {
    // The record is built from the lists' indexes; each list's index first follows the text it
    // shows, so what is written is what the user sees.
    RunListHandlers();
    TConfigWrite write;
    ModuleConfig& config = write.Config;
    config.NewAddress = NewAddress;
    config.Rs232BaudIndex = Rs232BaudIndex;
    config.Rs485BaudIndex = Rs485BaudIndex;
    config.ModeIndex = ModeIndex;
    config.CheckSum = CheckSum_CheckBox->isChecked();
    config.InterfaceIndex = InterfaceIndex;
    config.LineSettingsEnabled = LineSettingsEnabled;
    config.AddCR = AddCR_CheckBox->isChecked();
    config.ParityIndex = ParityIndex;
    config.StopBitsIndex = StopBitsIndex;
    config.DataBitsIndex = DataBitsIndex;
    // isHidden, not isVisible: what counts is whether the option is offered, not whether the
    // dialog happens to be on the screen.
    write.CheckSumOffered = !CheckSum_CheckBox->isHidden();
    return write;
}

std::string TAConfig::DeviceIdToWrite() { return ID_CEdit->Text().toLatin1().toStdString(); }

std::string TAConfig::DelimiterToWrite() {
    return DelComboBox->currentText().toLatin1().toStdString();
}

std::uint16_t TAConfig::GateTimeToWrite() {
    const auto value = DecimalFieldValue(GateTimeCEdit->Text(), MaxGateTime);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(value.value_or(0), MaxGateTime));
}
