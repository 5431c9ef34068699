#include "serial/SetCom.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"

TSetupCom* SetupCom = nullptr;

namespace {

constexpr int ClientWidth = 306;
constexpr int ClientHeight = 300;
constexpr int LabelLeft = 8;
constexpr int LabelWidth = 110;
constexpr int ControlLeft = 124;
constexpr int ControlWidth = 160;
constexpr int RowTop = 14;
constexpr int RowPitch = 30;
constexpr int RowHeight = 22;

std::string Bytes(const QString& text) { return text.toStdString(); }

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
    // Its items come from the port list at creation.
    ComPortBox = addBox("ComPortBox", Label1, 0, {}, true);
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

    PortInfoLabel = new QLabel(this);
    PortInfoLabel->setObjectName("PortInfoLabel");
    PortInfoLabel->setGeometry(LabelLeft, RowY(7) - 2, ClientWidth - 2 * LabelLeft, 32);
    PortInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PortInfoLabel->setTextFormat(Qt::PlainText);
    PortInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PortInfoLabel->setAccessibleName(QStringLiteral("Port device"));

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setGeometry(64, 262, 80, 26);
    OkBtn->setAccessibleName(QStringLiteral("OK"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(162, 262, 80, 26);
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    mrOK = new QPushButton(QStringLiteral("mrOK"), this);
    mrOK->setObjectName("mrOK");
    mrOK->setAccessibleName(QStringLiteral("Close with OK"));
    mrOK->setAutoDefault(false);
    mrOK->hide();

    // Tab order: 0 ComPortBox .. 11 RetryCEdit; disabled and hidden controls are passed over.
    QWidget* tabOrder[] = {ComPortBox, DataBitsBox, ParityBox,    FlowCtlBox,
                           BaudRateBox, StopBitsBox, OkBtn,       CancelBtn,
                           mrOK,        TimeOutCEdit, DelimitCEdit, RetryCEdit};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    // Only the user's own actions count as changes: typing, or choosing from the list.
    connect(ComPortBox->lineEdit(), &QLineEdit::textEdited, this, [this] { ComPortBoxChange(); });
    connect(ComPortBox, &QComboBox::activated, this, [this] { ComPortBoxChange(); });
    // A network port stays in the list until it is removed from the box's menu. The box is
    // editable: its line edit takes the right click.
    QWidget* menuOwner = ComPortBox->lineEdit();
    menuOwner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(menuOwner, &QWidget::customContextMenuRequested, this,
            [this, menuOwner](const QPoint& at) { ShowPortMenu(menuOwner->mapToGlobal(at)); });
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
        ShowPortList();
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
    const TComDrvA& com = *Com_;
    Ports_.ShowChoice(com.PortName(), com.PinnedDevice());
    ShowPortList();
    PortSel = FindItemIndex(ComPortBox, QString::fromStdString(Ports_.ChosenName()));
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
    ShowPortInfo();
}

void TSetupCom::ComPortBoxChange() {
    // A network port being typed stays as typed; OK keeps it under a COM name.
    if (!TypingNetworkPort(ComPortBox->currentText())) {
        SyncBoxIndex(ComPortBox, PortSel);
        Ports_.Choose(Bytes(ComPortBox->itemText(PortSel)));
    }
    ShowPortInfo();
}

bool TSetupCom::TypingNetworkPort(const QString& text) {
    for (const QString& scheme : {QStringLiteral("rfc2217://"), QStringLiteral("tcp://")})
        if (!text.isEmpty() && (scheme.startsWith(text, Qt::CaseInsensitive) ||
                                text.startsWith(scheme, Qt::CaseInsensitive)))
            return true;
    return false;
}

// A network port named in the box is kept with the port map under a COM name of its own and
// chosen by that name; false (with the reason shown) when the name is no network port or
// cannot be kept.
bool TSetupCom::TakeNetworkPort() {
    const QString typed = ComPortBox->currentText().trimmed();
    if (!TypingNetworkPort(typed)) return true;
    std::string problem;
    const auto name =
        IsNetworkPortName(Bytes(typed)) ? RememberNetworkPort(Bytes(typed), problem) : std::nullopt;
    if (!name) {
        ShowMessage(this, MessageKind::Error,
                    typed + QStringLiteral(" is not a network port that can be used"),
                    problem.empty()
                        ? QStringLiteral("Name a network port rfc2217://HOST:PORT (the line "
                                         "settings travel to the server) or tcp://HOST:PORT "
                                         "(bytes only); an IPv6 address goes in brackets.")
                        : QString::fromStdString(problem));
        return false;
    }
    ReloadPortList();
    Ports_.Choose(*name);
    ShowPortList();
    ShowPortInfo();
    return true;
}

void TSetupCom::ShowPortMenu(const QPoint& at) {
    const auto& chosen = Ports_.ChosenAdapter();
    if (!chosen || !IsNetworkPortName(chosen->devicePath)) return;
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove %1 (%2)")
                                         .arg(QString::fromStdString(chosen->name),
                                              QString::fromStdString(chosen->devicePath)));
    remove->setObjectName("RemoveNetworkPort");
    connect(remove, &QAction::triggered, this, [this] { ForgetChosenNetworkPort(); });
    menu.exec(at);
}

// A removed network port is gone, not absent: the first other port takes its place.
void TSetupCom::ForgetChosenNetworkPort() {
    const std::string forgotten = Ports_.ChosenName();
    if (!ForgetNetworkPort(forgotten)) return;
    ReloadPortList();
    for (const std::string& name : Ports_.Names())
        if (name != forgotten) {
            Ports_.Choose(name);
            break;
        }
    ShowPortList();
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
    if (!TakeNetworkPort()) return;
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
    Ports_.Choose(Bytes(port));
    if (const auto& adapter = Ports_.ChosenAdapter()) com.PinDevice(StableDevicePath(*adapter));
    com.SetBaudRateValue(static_cast<std::uint32_t>(baudRate));
    com.SetDataBits(static_cast<std::uint32_t>(dataBits));
    com.SetStopBits(static_cast<std::uint32_t>(stopBits));
    com.SetParityStr(Bytes(ParityBox->itemText(ParitySel)));
    com.SetFlowStr(Bytes(FlowCtlBox->itemText(FlowSel)));
    com.SetReplyTimeOut(static_cast<std::uint32_t>(replyTimeOut));
    com.SetRxDelimitTime(static_cast<std::uint32_t>(rxDelimitTime));

    const QString problem = CheckReplyTimes(com.ReplyTimeOut(), com.RxDelimitTime());
    if (!problem.isEmpty()) {
        ShowMessage(this, MessageKind::Plain, problem);
        return;
    }
    Retry_ = retry;
    mrOK->click();
}

void TSetupCom::TimeOutCEditKeyPress(QChar&) {}

// ---------------------------------------------------------------------------------------------
// Functions

void TSetupCom::LoadPortList() {
    std::vector<SerialPortEntry> entries = Lister_();
    std::vector<std::string> names;
    std::map<std::string, SerialPortEntry> ports;
    for (SerialPortEntry& entry : entries) {
        names.push_back(entry.name);
        ports[entry.name] = std::move(entry);
    }
    if (names.size() >= 2) names = OrderPortNames(std::move(names));
    std::vector<SerialPortEntry> ordered;
    for (const std::string& name : names) ordered.push_back(ports[name]);
    Ports_.SetListed(std::move(ordered));
    ShowPortList();
}

bool TSetupCom::ReloadPortList() {
    try {
        LoadPortList();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

void TSetupCom::ShowPortList() {
    QSignalBlocker quiet(ComPortBox);
    ComPortBox->clear();
    for (const std::string& name : Ports_.Names()) {
        ComPortBox->addItem(QString::fromStdString(name));
        const QString detail = Ports_.Detail(name);
        if (!detail.isEmpty())
            ComPortBox->setItemData(ComPortBox->count() - 1, detail, Qt::ToolTipRole);
    }
    PortSel = FindItemIndex(ComPortBox, QString::fromStdString(Ports_.ChosenName()));
    ComPortBox->setCurrentIndex(PortSel);
    ComPortBox->setEditText(ComPortBox->itemText(PortSel));
}

void TSetupCom::PortListChanged() {
    if (!ReloadPortList()) return;
    ShowPortInfo();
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
    auto [lines, detail] =
        TypingNetworkPort(ComPortBox->currentText())
            ? PortListModel::TInfo{{IsNetworkPortName(Bytes(ComPortBox->currentText()))
                                        ? QStringLiteral("A network port: OK keeps it under a COM name of its own.")
                                        : QStringLiteral("A network port: rfc2217://HOST:PORT or tcp://HOST:PORT.")},
                                   {}}
            : Ports_.ChosenInfo();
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
