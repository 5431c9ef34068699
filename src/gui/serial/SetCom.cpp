#include "serial/SetCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>

#include <utility>

#include "components/CEdit.h"
#include "components/EchoedInput.h"
#include "components/Errors.h"
#include "components/MessageBox.h"
#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "ports/SerialPortWatcher.h"
#include "serial/ComDrvA.h"

TSetupCom* SetupCom = nullptr;

namespace {

std::string Bytes(const QString& text) { return text.toStdString(); }

}  // namespace

// The answer is empty when the times fit, otherwise it is the message to show. Equal times fail:
// 50 with a delimit time of 50 is refused, 50 with 49 passes.
QString CheckReplyTimes(std::uint32_t replyTimeOut, std::uint32_t rxDelimitTime) {
    if (replyTimeOut < 50) return QStringLiteral(" Time out can not less than 50ms ");
    if (replyTimeOut <= rxDelimitTime) return QStringLiteral(" Time out must grater than Delimit ");
    return {};
}

TSetupCom::TSetupCom(QWidget* parent, PortLister lister)
    : QDialog(parent), Lister_(lister ? std::move(lister) : PortLister(ListSerialPorts)) {
    // The order matters: FormCreate fills ComPortBox, which BuildForm makes, and names a port
    // through Com_. An empty lister has been replaced by ListSerialPorts above.
    BuildForm();
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    Com_ = ComDrv1;
    FormCreate();
}

TSetupCom::~TSetupCom() = default;

// ---------------------------------------------------------------------------------------------
// Properties

void TSetupCom::SetCom(TComDrvA* value) { Com_ = value ? value : ComDrv1; }

std::string TSetupCom::ComName() const { return Com_->PortName(); }

// ---------------------------------------------------------------------------------------------
// Handlers

void TSetupCom::FormCreate() {
    LoadPortList();
    Com_->SetPortName(Bytes(ComPortBox->itemText(0)));
}

void TSetupCom::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, as when a minimised window returns.
    // Reading the settings again then would discard what the user has entered.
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
    const TComDrvA& com = *Com_;
    Ports_.SetListed(Lister_());
    Ports_.ShowChoice(com.PortName(), com.PinnedDevice());
    ShowPortList();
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
    // A network port that has not opened yet has no COM name in the list: it shows as typed,
    // and OK takes it again.
    if (IsNetworkPortName(com.PinnedDevice()) && Ports_.ChosenAbsent()) {
        QSignalBlocker quiet(ComPortBox);
        ComPortBox->setEditText(QString::fromStdString(com.PinnedDevice()));
    }

    // A network port kept last time whose COM name has gone with the port map (at a restart)
    // is proposed by its own name, which OK keeps under a COM name again.
    if (IsNetworkPortName(com.PinnedDevice()) && Ports_.ChosenAbsent())
        ComPortBox->setEditText(QString::fromStdString(com.PinnedDevice()));

    TimeOutCEdit->SetText(QString::number(com.ReplyTimeOut()));
    DelimitCEdit->SetText(QString::number(com.RxDelimitTime()));
    RetryCEdit->SetText(QString::number(Retry_));
    EchoBox->setCurrentIndex(static_cast<int>(com.EchoMode()));
    Rs485CheckBox->setChecked(com.Rs485Direction());
    Rs485Note->clear();
    ShowPortInfo();
}

void TSetupCom::ComPortBoxChange() {
    // A network port being typed stays as typed; OK keeps it under a COM name.
    if (!TypingNetworkPort(ComPortBox->currentText())) {
        // The index is settled first: Choose takes the item's text, so half-typed text that
        // matches no item does not become the choice.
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

// A network port named in the box goes by a COM name: the one it is kept under, or for a new
// one the name it will be kept under once it has opened (`newNetworkPort`; the opening keeps
// it, serial/PortOpening.h). False (with the reason shown) when the name is no network port
// or no name is left for it.
bool TSetupCom::TakeNetworkPort(std::optional<SerialPortEntry>& newNetworkPort) {
    const QString typed = ComPortBox->currentText().trimmed();
    if (!TypingNetworkPort(typed)) return true;
    TNetworkPortName named;
    if (IsNetworkPortName(Bytes(typed))) named = NameOfNetworkPort(Bytes(typed));
    if (named.comName.empty()) {
        ShowMessage(this, MessageKind::Error,
                    QString::fromStdString(EchoedInput(Bytes(typed))) +
                        QStringLiteral(" is not a network port that can be used"),
                    named.error.empty()
                        ? QStringLiteral("Name a network port rfc2217://HOST:PORT (the line "
                                         "settings travel to the server) or tcp://HOST:PORT "
                                         "(bytes only); an IPv6 address goes in brackets.")
                        : QString::fromStdString(named.error));
        return false;
    }
    if (!named.kept) {
        newNetworkPort = NetworkPortEntry(named.comName, *UsualNetworkPortName(Bytes(typed)));
        return true;
    }
    LoadPortList();
    Ports_.Choose(named.comName);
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
    // A copy, because Choose changes the string ChosenName() refers to.
    const std::string forgotten = Ports_.ChosenName();
    if (!ForgetNetworkPort(forgotten)) return;
    LoadPortList();
    // The forgotten name is still the chosen one here, now absent, so Names() still offers it and
    // it has to be passed over.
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

// A time-out below the rate's minimum is raised and a longer one kept: with a minimum of 200, 100
// becomes 200 and 500 stays. An empty field counts as 0. The delimit time is replaced whatever the
// field held. BaudSel indexes both tables, so they must follow the order of the box's items.
void TSetupCom::ApplyTimeOutRule() {
    SyncBoxIndex(BaudRateBox, BaudSel);
    const QString text = TimeOutCEdit->Text();
    const std::int32_t timeOut = text.isEmpty() ? 0 : StrToInt(Bytes(text));
    if (timeOut < MinReplyTimeOut[BaudSel])
        TimeOutCEdit->SetText(QString::number(MinReplyTimeOut[BaudSel]));
    DelimitCEdit->SetText(QString::number(BaudDelimitTime[BaudSel]));
}

void TSetupCom::OkBtnClick() {
    std::optional<SerialPortEntry> newNetworkPort;
    if (!TakeNetworkPort(newNetworkPort)) return;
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
    if (newNetworkPort) {
        com.SetPortName(newNetworkPort->name);
        com.PinDevice(newNetworkPort->devicePath);
    } else {
        const QString port = ComPortBox->itemText(PortSel);
        com.SetPortName(Bytes(port));
        Ports_.Choose(Bytes(port));
        if (const auto& adapter = Ports_.ChosenAdapter()) com.PinDevice(StableDevicePath(*adapter));
    }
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
    if (!com.SettingsPending()) {
        mrOK->click();
        return;
    }
    // With the port open, the dialog closes once the port has taken the new settings; one it
    // did not take is named, and the dialog stays for another choice.
    OkBtn->setEnabled(false);
    connect(
        &com, &TComDrvA::SettingsApplied, this,
        [this, &com](bool confirmed) {
            OkBtn->setEnabled(true);
            if (confirmed) {
                mrOK->click();
                return;
            }
            ShowMessage(this, MessageKind::Error,
                        QStringLiteral("%1 did not take the new settings.")
                            .arg(QString::fromLatin1(com.PortName())),
                        QString::fromLatin1(com.SettingsProblem()) + ".");
        },
        Qt::SingleShotConnection);
}

void TSetupCom::TimeOutCEditKeyPress(QChar&) {}

// Asked when ticked, so that a port whose driver cannot do it says so here rather than at the
// next open.
void TSetupCom::Rs485CheckBoxClick() {
    Rs485Note->clear();
    if (!Rs485CheckBox->isChecked()) return;
    const auto& chosen = Ports_.ChosenAdapter();
    // The text is tested as well as the choice, since a network port being typed does not enter
    // Ports_ until OK.
    if (TypingNetworkPort(ComPortBox->currentText()) ||
        (chosen && IsNetworkPortName(chosen->devicePath))) {
        Rs485CheckBox->setChecked(false);
        Rs485Note->setText(
            QStringLiteral("Not available: a network port's server switches its "
                           "transceiver by its own serial settings"));
        return;
    }
    if (!chosen) return;  // nothing to ask; the open will tell
    // A separate device asks the question, so Com_ is not touched; it is opened just for this and
    // closed below.
    std::unique_ptr<CommDevice> device = CreateSystemCommDevice();
    if (!device->Open(chosen->devicePath)) {
        // In use or away: the option stays as the user set it, and the open will tell.
        Rs485Note->setText(QStringLiteral("Cannot ask the port now: ") +
                           QString::fromStdString(device->LastError().text));
        return;
    }
    const bool refused = !device->EnableRs485Direction();
    // Read before Close, so that it is the error of this request.
    const CommErrorInfo error = device->LastError();
    device->Close();
    if (!refused) return;
    // Only a lack of support clears the tick; after another error the option stays set, with the
    // reason beside it.
    if (error.kind == CommError::NotSupported) Rs485CheckBox->setChecked(false);
    Rs485Note->setText(QStringLiteral("Not available: ") + QString::fromStdString(error.text));
}

// ---------------------------------------------------------------------------------------------
// Functions

// The lister gives the ports in the order of their numbers already (SerialPortMap.h).
void TSetupCom::LoadPortList() {
    Ports_.SetListed(Lister_());
    ShowPortList();
}

void TSetupCom::ShowPortList() {
    // Clearing and filling the box changes its current item, which must not look like the user's
    // choice and reach Ports_.Choose.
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
    LoadPortList();
    ShowPortInfo();
}

// Compares whole texts, case included, and the first match wins. No match gives 0 too, so callers
// cannot tell it from the first item.
int TSetupCom::FindItemIndex(const QComboBox* Box, const QString& Text) const {
    for (int i = 0; i < Box->count(); ++i)
        if (Box->itemText(i) == Text) return i;
    return 0;
}

// Text that names an item moves the index there; the last match counts. Other text is put back to
// the item of the old index: "96" typed over "9600" becomes "9600" again. With an index outside
// the list, unmatched text is left alone.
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
                                        ? QStringLiteral("A network port: kept under a COM name once it opens.")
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
