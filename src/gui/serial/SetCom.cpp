#include "serial/SetCom.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>

#include <utility>

#include "components/CEdit.h"
#include "components/Errors.h"
#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "platform/ComName.h"
#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"

TSetupCom* SetupCom = nullptr;

namespace {

constexpr int ClientWidth = 306;
constexpr int ClientHeight = 370;
constexpr int LabelLeft = 8;
constexpr int LabelWidth = 110;
constexpr int ControlLeft = 124;
constexpr int ControlWidth = 160;
constexpr int RowTop = 14;
constexpr int RowPitch = 30;
constexpr int RowHeight = 22;

std::string Bytes(const QString& text) { return text.toStdString(); }

QStringList BuiltInPortNames() {
    QStringList names;
    for (int n = 1; n <= 16; ++n) names << QStringLiteral("COM%1").arg(n);
    return names;
}

QString AbsentText(const QString& name) {
    return name + QStringLiteral(" is absent: its device is unplugged.");
}

// What the dialog told about the port before its device went away.
QString AbsentDetail(const SerialPortEntry& former) {
    return AbsentText(QString::fromStdString(former.name)) + QStringLiteral("\n") +
           PortDetailText(former);
}

int RowY(int row) { return RowTop + row * RowPitch; }

}  // namespace

std::vector<std::string> OrderPortNames(std::vector<std::string> names) {
    std::vector<int> numbers;
    numbers.reserve(names.size());
    for (const std::string& name : names)
        numbers.push_back(StrToInt(name.size() > 3 ? name.substr(3) : std::string()));
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (numbers[i] > numbers[j]) {
                std::swap(numbers[i], numbers[j]);
                std::swap(names[i], names[j]);
            }
    return names;
}

QString CheckReplyTimes(std::uint32_t replyTimeOut, std::uint32_t rxDelimitTime) {
    if (replyTimeOut < 50) return QStringLiteral(" Time out can not less than 50ms ");
    if (replyTimeOut <= rxDelimitTime) return QStringLiteral(" Time out must grater than Delimit ");
    return {};
}

QString PortDetailText(const SerialPortEntry& entry) {
    QStringList lines;
    lines << QString::fromStdString(entry.name + " = " + entry.devicePath);
    QString adapter = entry.description;
    if (!entry.manufacturer.isEmpty() && !adapter.contains(entry.manufacturer))
        adapter += adapter.isEmpty() ? entry.manufacturer : " (" + entry.manufacturer + ")";
    if (!adapter.isEmpty()) lines << adapter;
    if (!entry.serialNumber.isEmpty()) lines << QStringLiteral("Serial number ") + entry.serialNumber;
    if (!entry.byIdPath.empty()) lines << QString::fromStdString(entry.byIdPath);
    return lines.join('\n');
}

TSetupCom::TSetupCom(QWidget* parent, PortLister lister)
    : QDialog(parent), Lister_(lister ? std::move(lister) : PortLister(ListSerialPorts)) {
    BuildForm();
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    Com_ = ComDrv1;
    FormCreate();
}

TSetupCom::~TSetupCom() = default;

void TSetupCom::BuildForm() {
    setObjectName("SetupCom");
    setWindowTitle("Setup COM Port");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont());

    auto addLabel = [this](const char* name, const char* caption, int row) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(LabelLeft, RowY(row), LabelWidth, RowHeight);
        return label;
    };
    // The control's accessible name is its label's caption without the colon.
    auto place = [](QWidget* control, const char* name, QLabel* label, int row) {
        control->setObjectName(name);
        control->setGeometry(ControlLeft, RowY(row), ControlWidth, RowHeight);
        label->setBuddy(control);
        control->setAccessibleName(label->text().remove(':').simplified());
    };
    auto addBox = [&](const char* name, QLabel* label, int row, const QStringList& items,
                      bool editable) {
        auto* box = new QComboBox(this);
        box->addItems(items);
        if (editable) {
            box->setEditable(true);
            // Typing never adds an item nor completes one: only an exact item's text counts.
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setCompleter(nullptr);
        }
        place(box, name, label, row);
        return box;
    };
    auto addCEdit = [&](const char* name, QLabel* label, int row) {
        auto* edit = new TCEdit(this);
        edit->SetCodeType(ctDEC);
        edit->SetMaxLength(6);
        place(edit, name, label, row);
        return edit;
    };

    Label1 = addLabel("Label1", "COM Port : ", 0);
    ComPortBox = addBox("ComPortBox", Label1, 0, BuiltInPortNames(), true);
    Label2 = addLabel("Label2", "Baud Rate: ", 1);
    BaudRateBox = addBox("BaudRateBox", Label2, 1,
                         {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, true);
    Label3 = addLabel("Label3", "Data Bits: ", 2);
    DataBitsBox = addBox("DataBitsBox", Label3, 2, {"5", "6", "7", "8"}, false);
    Label4 = addLabel("Label4", "Stop Bits: ", 3);
    StopBitsBox = addBox("StopBitsBox", Label4, 3, {"1", "2"}, false);
    Label5 = addLabel("Label5", "Parity : ", 4);
    ParityBox = addBox("ParityBox", Label5, 4, {"NONE", "EVEN", "ODD", "MARK", "SPACE"}, false);
    Label6 = addLabel("Label6", "Flow Control : ", 5);
    FlowCtlBox = addBox("FlowCtlBox", Label6, 5, {"NONE", "Hardware", "Software"}, false);
    Label7 = addLabel("Label7", "Time out (ms) : ", 6);
    TimeOutCEdit = addCEdit("TimeOutCEdit", Label7, 6);
    TimeOutCEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label8 = addLabel("Label8", "Delimit (ms) : ", 7);
    DelimitCEdit = addCEdit("DelimitCEdit", Label8, 7);
    Label9 = addLabel("Label9", "Retry : ", 8);
    RetryCEdit = addCEdit("RetryCEdit", Label9, 8);
    for (QWidget* hidden : {static_cast<QWidget*>(Label8), static_cast<QWidget*>(DelimitCEdit),
                            static_cast<QWidget*>(Label9), static_cast<QWidget*>(RetryCEdit)})
        hidden->hide();
    for (QComboBox* fixed : {DataBitsBox, StopBitsBox, ParityBox, FlowCtlBox}) fixed->setEnabled(false);

    Label10 = addLabel("Label10", "Echo : ", 7);
    EchoBox = addBox("EchoBox", Label10, 7, {"automatic", "never", "always"}, false);
    EchoBox->setToolTip(QStringLiteral(
        "Most two-wire RS-485 adapters give back what they send. automatic: noticed at the first "
        "request and removed; never: the adapter does not echo; always: it does."));
    Label11 = addLabel("Label11", "RS-485 : ", 8);
    Rs485CheckBox = new QCheckBox(QStringLiteral("direction by RTS"), this);
    place(Rs485CheckBox, "Rs485CheckBox", Label11, 8);
    Rs485CheckBox->setAccessibleName(QStringLiteral("RS-485 direction by RTS"));
    Rs485CheckBox->setToolTip(QStringLiteral(
        "For an on-board serial port whose RS-485 transceiver is switched by RTS: the driver "
        "raises RTS while it sends, with the delays it is set up with. USB adapters switch their "
        "transceivers themselves."));
    Rs485Note = new QLabel(this);
    Rs485Note->setObjectName("Rs485Note");
    Rs485Note->setGeometry(LabelLeft, RowY(9) - 6, ClientWidth - 2 * LabelLeft, 28);
    Rs485Note->setWordWrap(true);
    Rs485Note->setTextFormat(Qt::PlainText);

    PortInfoLabel = new QLabel(this);
    PortInfoLabel->setObjectName("PortInfoLabel");
    PortInfoLabel->setGeometry(LabelLeft, RowY(10) - 6, ClientWidth - 2 * LabelLeft, 32);
    PortInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PortInfoLabel->setTextFormat(Qt::PlainText);
    PortInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PortInfoLabel->setAccessibleName(QStringLiteral("Port device"));

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setGeometry(64, 332, 80, 26);
    OkBtn->setAccessibleName(QStringLiteral("OK"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(162, 332, 80, 26);
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    mrOK = new QPushButton(QStringLiteral("mrOK"), this);
    mrOK->setObjectName("mrOK");
    mrOK->setAccessibleName(QStringLiteral("Close with OK"));
    mrOK->setAutoDefault(false);
    mrOK->hide();

    // Tab order: 0 ComPortBox .. 11 RetryCEdit, then the echo and the RS-485 option; disabled
    // and hidden controls are passed over.
    QWidget* tabOrder[] = {ComPortBox,   DataBitsBox, ParityBox, FlowCtlBox,   BaudRateBox,
                           StopBitsBox,  OkBtn,       CancelBtn, mrOK,         TimeOutCEdit,
                           DelimitCEdit, RetryCEdit,  EchoBox,   Rs485CheckBox};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    // Only the user's own actions count as changes: typing, or choosing from the list.
    connect(ComPortBox->lineEdit(), &QLineEdit::textEdited, this, [this] { ComPortBoxChange(); });
    connect(ComPortBox, &QComboBox::activated, this, [this] { ComPortBoxChange(); });
    // The handlers that convert the time-out run from the event loop, so that a conversion error
    // reaches the application's error box straight from the handler that raised it.
    connect(BaudRateBox->lineEdit(), &QLineEdit::textEdited, this, [this] { BaudRateBoxChange(); },
            Qt::QueuedConnection);
    connect(BaudRateBox, &QComboBox::activated, this, [this] { BaudRateBoxChange(); },
            Qt::QueuedConnection);
    connect(DataBitsBox, &QComboBox::activated, this, [this] { DataBitsBoxChange(); });
    connect(StopBitsBox, &QComboBox::activated, this, [this] { StopBitsBoxChange(); });
    connect(ParityBox, &QComboBox::activated, this, [this] { ParityBoxChange(); });
    connect(FlowCtlBox, &QComboBox::activated, this, [this] { FlowCtlBoxChange(); });
    connect(Rs485CheckBox, &QCheckBox::clicked, this, [this] { Rs485CheckBoxClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); }, Qt::QueuedConnection);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(mrOK, &QPushButton::clicked, this, &QDialog::accept);
    TimeOutCEdit->OnKeyPress = [this](QChar& key) { TimeOutCEditKeyPress(key); };
}

// ---------------------------------------------------------------------------------------------
// Properties

void TSetupCom::SetCom(TComDrvA* value) { Com_ = value ? value : ComDrv1; }

std::string TSetupCom::ComName() const { return Com_->PortName(); }

// ---------------------------------------------------------------------------------------------
// Handlers

void TSetupCom::FormCreate() {
    try {
        LoadPortList();
    } catch (const EConvertError& error) {
        // No event handler runs yet at creation: the error goes to the application's handler
        // as soon as the event loop runs, and the built-in list stays.
        std::string message = error.what();
        QMetaObject::invokeMethod(
            qApp, [message] { throw EConvertError(message); }, Qt::QueuedConnection);
    }
    Com_->SetPortName(Bytes(ComPortBox->itemText(0)));
}

void TSetupCom::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (QScreen* display = screen()) {
            QRect area = display->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // Watching starts before the list is read, so that nothing that comes or goes between
        // the two is missed.
        Watcher_ = std::make_unique<SerialPortWatcher>();
        connect(Watcher_.get(), &SerialPortWatcher::PortsChanged, this,
                &TSetupCom::PortListChanged);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TSetupCom::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) Watcher_.reset();
    QDialog::hideEvent(event);
}

void TSetupCom::FormShow() {
    ReloadPortList();
    Absent_.reset();
    const TComDrvA& com = *Com_;
    PortSel = FindItemIndex(ComPortBox, QString::fromLatin1(com.PortName()));
    BaudSel = FindItemIndex(BaudRateBox, QString::number(com.BaudRateValue()));
    DataBitsSel = FindItemIndex(DataBitsBox, QString::number(com.DataBits()));
    StopBitsSel = FindItemIndex(StopBitsBox, QString::number(com.StopBits()));
    ParitySel = FindItemIndex(ParityBox, QString::fromLatin1(com.ParityStr()));
    FlowSel = FindItemIndex(FlowCtlBox, QString::fromLatin1(com.FlowStr()));

    const std::pair<QComboBox*, std::int32_t> shown[] = {
        {ComPortBox, PortSel},   {BaudRateBox, BaudSel}, {DataBitsBox, DataBitsSel},
        {StopBitsBox, StopBitsSel}, {ParityBox, ParitySel}, {FlowCtlBox, FlowSel}};
    for (const auto& [box, index] : shown) {
        QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
        if (box->isEditable()) box->setEditText(box->itemText(index));
    }

    TimeOutCEdit->SetText(QString::number(com.ReplyTimeOut()));
    DelimitCEdit->SetText(QString::number(com.RxDelimitTime()));
    RetryCEdit->SetText(QString::number(Retry_));
    EchoBox->setCurrentIndex(static_cast<int>(com.EchoMode()));
    Rs485CheckBox->setChecked(com.Rs485Direction());
    Rs485Note->clear();
    ShowPortInfo();
}

void TSetupCom::ComPortBoxChange() {
    SyncBoxIndex(ComPortBox, PortSel);
    ShowPortInfo();
}

void TSetupCom::BaudRateBoxChange() { ApplyTimeOutRule(); }

void TSetupCom::DataBitsBoxChange() { SyncBoxIndex(DataBitsBox, DataBitsSel); }
void TSetupCom::StopBitsBoxChange() { SyncBoxIndex(StopBitsBox, StopBitsSel); }
void TSetupCom::ParityBoxChange() { SyncBoxIndex(ParityBox, ParitySel); }
void TSetupCom::FlowCtlBoxChange() { SyncBoxIndex(FlowCtlBox, FlowSel); }

void TSetupCom::ApplyTimeOutRule() {
    SyncBoxIndex(BaudRateBox, BaudSel);
    const QString text = TimeOutCEdit->Text();
    const std::int32_t timeOut = text.isEmpty() ? 0 : StrToInt(Bytes(text));
    if (timeOut < MinReplyTimeOut[BaudSel])
        TimeOutCEdit->SetText(QString::number(MinReplyTimeOut[BaudSel]));
    DelimitCEdit->SetText(QString::number(BaudDelimitTime[BaudSel]));
}

void TSetupCom::OkBtnClick() {
    ApplyTimeOutRule();
    // Every number is converted before the first is written, so a field that is not a number
    // leaves the component as it was.
    const int baudRate = StrToInt(Bytes(BaudRateBox->itemText(BaudSel)));
    const int dataBits = StrToInt(Bytes(DataBitsBox->itemText(DataBitsSel)));
    const int stopBits = StrToInt(Bytes(StopBitsBox->itemText(StopBitsSel)));
    const int replyTimeOut = StrToInt(Bytes(TimeOutCEdit->Text()));
    const int rxDelimitTime = StrToInt(Bytes(DelimitCEdit->Text()));
    const int retry = StrToInt(Bytes(RetryCEdit->Text()));

    TComDrvA& com = *Com_;
    const QString port = ComPortBox->itemText(PortSel);
    com.SetPortName(Bytes(port));
    if (const auto shown = ShownPort(port)) com.PinDevice(StableDevicePath(*shown));
    com.SetBaudRateValue(static_cast<std::uint32_t>(baudRate));
    com.SetDataBits(static_cast<std::uint32_t>(dataBits));
    com.SetStopBits(static_cast<std::uint32_t>(stopBits));
    com.SetParityStr(Bytes(ParityBox->itemText(ParitySel)));
    com.SetFlowStr(Bytes(FlowCtlBox->itemText(FlowSel)));
    com.SetReplyTimeOut(static_cast<std::uint32_t>(replyTimeOut));
    com.SetRxDelimitTime(static_cast<std::uint32_t>(rxDelimitTime));
    com.SetEchoMode(static_cast<TEchoMode>(EchoBox->currentIndex()));
    com.SetRs485Direction(Rs485CheckBox->isChecked());

    const QString problem = CheckReplyTimes(com.ReplyTimeOut(), com.RxDelimitTime());
    if (!problem.isEmpty()) {
        ShowMessage(this, MessageKind::Plain, problem);
        return;
    }
    Retry_ = retry;
    mrOK->click();
}

void TSetupCom::TimeOutCEditKeyPress(QChar&) {}

// Asked when ticked, so that a port whose driver cannot do it says so here rather than at the
// next open.
void TSetupCom::Rs485CheckBoxClick() {
    Rs485Note->clear();
    if (!Rs485CheckBox->isChecked()) return;
    const auto shown = ShownPort(ComPortBox->itemText(PortSel));
    if (!shown) return;  // nothing to ask; the open will tell
    std::unique_ptr<CommDevice> device = CreateSystemCommDevice();
    if (!device->Open(shown->devicePath)) {
        // In use or away: the option stays as the user set it, and the open will tell.
        Rs485Note->setText(QStringLiteral("Cannot ask the port now: ") +
                           QString::fromStdString(device->LastError().text));
        return;
    }
    const bool refused = !device->EnableRs485Direction();
    const CommErrorInfo error = device->LastError();
    device->Close();
    if (!refused) return;
    if (error.kind == CommError::NotSupported) Rs485CheckBox->setChecked(false);
    Rs485Note->setText(QStringLiteral("Not available: ") + QString::fromStdString(error.text));
}

// ---------------------------------------------------------------------------------------------
// Functions

void TSetupCom::LoadPortList() {
    std::vector<SerialPortEntry> entries = Lister_();
    if (entries.empty()) {
        QSignalBlocker quiet(ComPortBox);
        ComPortBox->clear();
        ComPortBox->addItems(BuiltInPortNames());
        Ports_.clear();
        return;
    }
    std::vector<std::string> names;
    std::map<QString, SerialPortEntry> ports;
    for (SerialPortEntry& entry : entries) {
        names.push_back(entry.name);
        ports[QString::fromStdString(entry.name)] = std::move(entry);
    }
    if (names.size() >= 2) names = OrderPortNames(std::move(names));

    QSignalBlocker quiet(ComPortBox);
    ComPortBox->clear();
    for (const std::string& name : names) {
        const QString item = QString::fromStdString(name);
        ComPortBox->addItem(item);
        ComPortBox->setItemData(ComPortBox->count() - 1, PortDetailText(ports[item]),
                                Qt::ToolTipRole);
    }
    Ports_ = std::move(ports);
}

bool TSetupCom::ReloadPortList() {
    try {
        LoadPortList();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

void TSetupCom::PortListChanged() {
    const QString chosen = ComPortBox->itemText(PortSel);
    const std::optional<SerialPortEntry> former = ShownPort(chosen);
    if (!ReloadPortList()) return;
    Absent_.reset();
    int index = ComPortBox->findText(chosen, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (Ports_.count(chosen) == 0) {
        Absent_ = former;
        if (index < 0) {
            // In its place by number among the others.
            const int number = ComNumberOf(Bytes(chosen));
            index = 0;
            while (index < ComPortBox->count() &&
                   ComNumberOf(Bytes(ComPortBox->itemText(index))) < number)
                ++index;
            QSignalBlocker quiet(ComPortBox);
            ComPortBox->insertItem(index, chosen);
        }
        if (former) ComPortBox->setItemData(index, AbsentDetail(*former), Qt::ToolTipRole);
    }
    PortSel = index;
    QSignalBlocker quiet(ComPortBox);
    ComPortBox->setCurrentIndex(index);
    ComPortBox->setEditText(chosen);
    ShowPortInfo();
}

std::optional<SerialPortEntry> TSetupCom::ShownPort(const QString& name) const {
    if (auto found = Ports_.find(name); found != Ports_.end()) return found->second;
    if (Absent_ && QString::fromStdString(Absent_->name) == name) return Absent_;
    return std::nullopt;
}

int TSetupCom::FindItemIndex(const QComboBox* Box, const QString& Text) const {
    for (int i = 0; i < Box->count(); ++i)
        if (Box->itemText(i) == Text) return i;
    return 0;
}

void TSetupCom::SyncBoxIndex(QComboBox* Box, std::int32_t& Index) {
    const QString text = Box->currentText();
    int found = -1;
    for (int i = 0; i < Box->count(); ++i)
        if (Box->itemText(i) == text) found = i;
    if (found >= 0) {
        Index = found;
        return;
    }
    if (Index < 0 || Index >= Box->count()) return;
    QSignalBlocker quiet(Box);
    Box->setCurrentIndex(Index);
    if (Box->isEditable()) Box->setEditText(Box->itemText(Index));
}

void TSetupCom::ShowPortInfo() {
    const QString name = ComPortBox->itemText(PortSel);
    auto found = Ports_.find(name);
    QStringList lines;
    QString detail;
    if (found != Ports_.end()) {
        const SerialPortEntry& entry = found->second;
        QString device = QString::fromStdString(entry.devicePath);
        if (!entry.description.isEmpty()) device += QStringLiteral(", ") + entry.description;
        lines << device;
        if (!entry.byIdPath.empty()) lines << QString::fromStdString(entry.byIdPath);
        detail = PortDetailText(entry);
    } else if (const auto absent = ShownPort(name)) {
        lines << AbsentText(name) << QString::fromStdString(StableDevicePath(*absent));
        detail = AbsentDetail(*absent);
    } else if (Ports_.empty()) {
        lines << QStringLiteral("No serial port was found on this system.");
    } else {
        lines << name + QStringLiteral(" is not on this system.");
    }
    // An ignored port map explains why a port the user expects is missing; it takes the place
    // of the by-id line, which the tool tip still has.
    const QString mapProblem = QString::fromStdString(PortMapProblem());
    if (!mapProblem.isEmpty()) {
        lines = QStringList{lines.front(), QStringLiteral("Port map ignored: ") + mapProblem};
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + lines.back();
    }
    // By-id names are long: each line is shortened in the middle; the tool tip has them whole.
    QStringList shown;
    for (const QString& line : lines)
        shown << PortInfoLabel->fontMetrics().elidedText(line, Qt::ElideMiddle,
                                                         PortInfoLabel->width());
    PortInfoLabel->setText(shown.join('\n'));
    PortInfoLabel->setToolTip(detail);
    ComPortBox->setToolTip(detail);
    ComPortBox->setAccessibleDescription(detail.isEmpty() ? lines.join('\n') : detail);
}
