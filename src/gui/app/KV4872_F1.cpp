#include "app/KV4872_F1.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/About.h"
#include "app/BusScan.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/Errors.h"
#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "config/Config.h"
#include "protocol/Commands.h"
#include "protocol/Hex.h"
#include "serial/ComDrvA.h"
#include "serial/LineNoise.h"
#include "serial/LineTiming.h"
#include "serial/NoReplyAdvice.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"
#include "serial/PortOpening.h"
#include "serial/SetCom.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalText.h"

TAKV4872* AKV4872 = nullptr;

namespace {

constexpr int DesignWidth = 508;  // outer size at creation
constexpr int DesignHeight = 427;
constexpr int MinimumWidth = 500;  // outer size limits of the resize rule
constexpr int MinimumHeight = 400;
constexpr int ToolBarHeight = 29;
constexpr int DeviceColumns = 10;
constexpr int DeviceRows = 600;

}  // namespace

TAKV4872::TAKV4872(QWidget* parent) : QMainWindow(parent) {
    setObjectName("AKV4872");
    setWindowTitle("Varo (Ver 1.00.1104)");
    setAccessibleName(windowTitle());
    setFont(FormFont());
    // The frame is not known before the window manager decorates the window, so the design
    // size is taken as the client size here and the limits are corrected once it is shown.
    resize(DesignWidth, DesignHeight);
    setMinimumSize(MinimumWidth, MinimumHeight);

    CreateToolBar();
    CreateDeviceGrid();

    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    ComDrv1->SetPort(pnCustom);
    ComDrv1->SetPortName("COM1");
    ComDrv1->SetStopBits(1);
    ComDrv1->SetParityStr("NONE");
    ComDrv1->SetFlowStr("NONE");
    ComDrv1->SetHwFlow(hfNONE);
    ComDrv1->SetReplyTimeOut(80);

    BusScan = new TBusScan(*ComDrv1, this);
    Timer1 = BusScan->StepTimer();
    connect(BusScan, &TBusScan::Probing, this, [this](int address) {
        ASearchStatus->ShowAddress(address);
        ASearchStatus->ShowRate(BusScan->ScanBaud());
    });
    connect(BusScan, &TBusScan::Found, this, [this](int, const std::string& name, bool) { AddDeviceRow(name); });
    // Pressing Stop only marks the dialog to close: its modal show returns after the step.
    connect(BusScan, &TBusScan::Ended, this, [] { ASearchStatus->Button1->click(); });
    // Said once a session, and it stays: it is true of the adapter, not of one request.
    connect(ComDrv1, &TComDrvA::EchoFound, this, [this] {
        EchoNoted = true;
        ShowStatusLine();
    });

    FormCreate();
}

TAKV4872::~TAKV4872() {
    delete DeviceTable;
}

QToolButton* TAKV4872::AddSpeedButton(const char* name, const QString& caption, bool visible,
                                      void (TAKV4872::*handler)()) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(name);
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setAutoRaise(true);
    button->setFixedSize(55, 25);
    button->setFont(FormFont());
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(button, &QToolButton::clicked, this, handler);
    // A widget on a tool bar is shown and hidden through its action.
    QAction* action = ToolBar1->addWidget(button);
    action->setVisible(visible);
    return button;
}

void TAKV4872::CreateToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setAccessibleName(tr("Tool bar"));
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setContentsMargins(0, 2, 0, 2);
    ToolBar1->layout()->setSpacing(0);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    SpeedButton6 = AddSpeedButton("SpeedButton6", "COM", true, &TAKV4872::SpeedButton6Click);
    SpeedButton4 = AddSpeedButton("SpeedButton4", "Search", true, &TAKV4872::SpeedButton4Click);
    SpeedButton3 = AddSpeedButton("SpeedButton3", "Setup", false, &TAKV4872::SpeedButton3Click);
    SpeedButton2 = AddSpeedButton("SpeedButton2", "Terminal", true, &TAKV4872::SpeedButton2Click);
    SpeedButton1 = AddSpeedButton("SpeedButton1", "About", true, &TAKV4872::SpeedButton1Click);
    SpeedButton5 = AddSpeedButton("SpeedButton5", "Quit", false, &TAKV4872::SpeedButton5Click);
}

void TAKV4872::CreateDeviceGrid() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);

    StringGrid1 = new TStringGrid(client);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setAccessibleName(tr("Device List"));
    // Form coordinates count from the top of the client area, which the tool bar shares.
    StringGrid1->setGeometry(10, 40 - ToolBarHeight, 470, 329);
    StringGrid1->SetColCount(1);
    StringGrid1->SetRowCount(2);
    StringGrid1->SetDefaultColWidth(466);
    StringGrid1->SetDefaultRowHeight(25);
    QFont gridFont("Courier New");
    gridFont.setPixelSize(21);
    gridFont.setBold(true);
    StringGrid1->setFont(gridFont);
    StringGrid1->horizontalHeader()->setFont(gridFont);
    QPalette colours = StringGrid1->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    colours.setColor(QPalette::Text, Qt::black);
    StringGrid1->setPalette(colours);
    StringGrid1->horizontalHeader()->setStyleSheet(
        "QHeaderView::section { background-color: palette(midlight); color: black;"
        " border: none; border-bottom: 1px solid palette(mid); padding-left: 2px; }");
    StringGrid1->setShowGrid(false);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be chosen for the watch.
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    connect(StringGrid1, &TStringGrid::SelectCell, this, &TAKV4872::StringGrid1SelectCell);
    connect(StringGrid1, &TStringGrid::DblClick, this, &TAKV4872::StringGrid1DblClick);
    connect(StringGrid1, &TStringGrid::EnterKey, this, &TAKV4872::StringGrid1DblClick);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, &TAKV4872::StringGrid1ContextPopup);
    CreateNothingFoundNotice();
}

void TAKV4872::CreateNothingFoundNotice() {
    // Over the rows of the list, so that it is read where the modules would be; clicks go
    // through to the grid.
    NothingFoundNotice = new QWidget(StringGrid1->viewport());
    NothingFoundNotice->setObjectName("NothingFoundNotice");
    NothingFoundNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Not bold: a widget takes from its parent, the bold grid, whatever its own font leaves open.
    QFont text = FormFont();
    text.setBold(false);
    NothingFoundNotice->setFont(text);
    NothingFoundText = new QLabel(NothingFoundNotice);
    NothingFoundText->setObjectName("NothingFoundText");
    QFont heading = FormFont(13);
    heading.setBold(true);
    NothingFoundText->setFont(heading);
    NothingFoundDetail = new QLabel(NothingFoundNotice);
    NothingFoundDetail->setObjectName("NothingFoundDetail");
    for (QLabel* label : {NothingFoundText, NothingFoundDetail}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    auto* texts = new QVBoxLayout(NothingFoundNotice);
    texts->setContentsMargins(8, 6, 8, 6);
    texts->addWidget(NothingFoundText);
    texts->addWidget(NothingFoundDetail);
    auto* place = new QVBoxLayout(StringGrid1->viewport());
    place->setSizeConstraint(QLayout::SetNoConstraint);
    place->setContentsMargins(0, 0, 0, 0);
    place->addWidget(NothingFoundNotice, 0, Qt::AlignTop);
    NothingFoundNotice->hide();
}

// ---------------------------------------------------------------------------------------------
// The window.

void TAKV4872::FormCreate() {
    DeviceTable = new TStr2D();
    DeviceTable->SetXCount(DeviceColumns);
    DeviceTable->SetYCount(DeviceRows);
    SelectedRow = 1;
    StringGrid1->SetCells(0, 0, "Device List  ");
    statusBar()->setObjectName("StatusBar1");
    statusBar()->hide();
    ClearDeviceList();
}

QSize TAKV4872::FrameExtra() const {
    if (!isVisible()) return {0, 0};
    return frameGeometry().size() - size();
}

void TAKV4872::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FirstShowDone || event->spontaneous()) return;
    FirstShowDone = true;
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(DesignWidth / 2, DesignHeight / 2));
    }
    // The window is on the screen before the port setup opens over it.
    QTimer::singleShot(0, this, &TAKV4872::FormShow);
}

void TAKV4872::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyResizeRule(event->size());
}

void TAKV4872::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Decorating the window moves it without resizing it.
    if (FrameExtra() != KnownFrame) ApplyResizeRule(size());
}

void TAKV4872::ApplyResizeRule(QSize clientSize) {
    const QSize frame = FrameExtra();
    if (frame != KnownFrame) {
        const bool firstFrame = KnownFrame.isEmpty() && !frame.isEmpty();
        KnownFrame = frame;
        setMinimumSize(MinimumWidth - frame.width(), MinimumHeight - frame.height());
        if (firstFrame && clientSize == QSize(DesignWidth, DesignHeight)) {
            resize(DesignWidth - frame.width(), DesignHeight - frame.height());
            return;  // the resize comes back here
        }
    }
    int width = clientSize.width() + frame.width();
    int height = clientSize.height() + frame.height();
    FormCanResize(width, height);
}

void TAKV4872::FormCanResize(int& NewWidth, int& NewHeight) {
    if (NewWidth < MinimumWidth) NewWidth = MinimumWidth;
    if (NewHeight < MinimumHeight) NewHeight = MinimumHeight;
    StringGrid1->resize(NewWidth - 30, NewHeight - 80);
    StringGrid1->SetDefaultColWidth(NewWidth - 34);
}

void TAKV4872::Timer1Timer() { BusScan->Step(); }

void TAKV4872::StringGrid1SelectCell(int, int ARow) {
    SelectedRow = ARow;
}

void TAKV4872::SpeedButton1Click() {
    if (AboutBox) AboutBox->exec();
}

void TAKV4872::SpeedButton5Click() {
    close();
}

void TAKV4872::ShowError(const QString& Text, const QString& Detail) {
    ShowMessage(this, MessageKind::Error, Text, Detail);
}

// ---------------------------------------------------------------------------------------------
// The device list.

void TAKV4872::ClearDeviceList() {
    // Emptying the list is not a selection by the user, but it would leave the grid's current
    // cell wherever the removed rows put it. The list starts again as the program starts:
    // nothing selected, and the remembered row the first one, so that what the user sees and
    // what "Setup" acts on never disagree.
    const QSignalBlocker quiet(StringGrid1);
    StringGrid1->SetRowCount(2);
    StringGrid1->SetCells(0, 1, QString());
    StringGrid1->setCurrentCell(-1, -1);
    StringGrid1->clearSelection();
    SelectedRow = 1;
    for (int row = 0; row < DeviceTable->YCount(); ++row)
        for (int column = 0; column < DeviceTable->XCount(); ++column)
            DeviceTable->SetCell(column, row, std::string());
    NothingFoundNotice->hide();
    if (!HeardNote.isEmpty()) {
        HeardNote.clear();
        ShowStatusLine();
    }
}

void TAKV4872::ShowStatusLine() {
    QStringList notes;
    if (!HeardNote.isEmpty()) notes << HeardNote;
    if (EchoNoted) notes << QStringLiteral("the adapter echoes what it sends; the echo is removed");
    statusBar()->setToolTip(HeardNote.isEmpty() ? QString() : HeardDetail);
    if (notes.isEmpty()) {
        statusBar()->clearMessage();
        statusBar()->hide();
        return;
    }
    statusBar()->show();
    statusBar()->showMessage(notes.join(QStringLiteral("; ")));
}

QString DeviceRowText(int Address, const std::string& Name, bool CheckSum, std::uint32_t Baud) {
    const QString address = QString("%1").arg(Address, 2, 16, QChar('0')).toUpper();
    const QString name = QString::fromLatin1(Name.data(), static_cast<qsizetype>(Name.size()));
    return "[" + address + (Name == SupportedModuleName ? "H]  " : "H]  ??") + name +
           (CheckSum ? "  (checksum)" : "") + (Baud ? QString("  %1 bit/s").arg(Baud) : QString());
}

void TAKV4872::AddDeviceRow(const std::string& Name) {
    const int address = BusScan->ScanAddress;
    const std::uint32_t baud = BusScan->ScanBaud();
    int row = StringGrid1->RowCount() - 1;
    if (!StringGrid1->Cells(0, row).isEmpty()) {
        const QSignalBlocker quiet(StringGrid1);
        StringGrid1->SetRowCount(row + 2);
        row = StringGrid1->RowCount() - 1;
    }
    // The list stays in address order, then by rate, whatever order the answers came in: a
    // module confirmed by the scan's second look, or at a later rate, goes to its place.
    const auto after = [&](int other) {
        const int otherAddress = StrToInt(DeviceTable->GetCell(dcAddress, other));
        const std::string otherBaud = DeviceTable->GetCell(dcBaud, other);
        return otherAddress > address ||
               (otherAddress == address && !otherBaud.empty() &&
                static_cast<std::uint32_t>(StrToInt(otherBaud)) > baud);
    };
    for (; row > 1 && after(row - 1); --row) {
        for (int column = 0; column < DeviceTable->XCount(); ++column)
            DeviceTable->SetCell(column, row, DeviceTable->GetCell(column, row - 1));
        StringGrid1->SetCells(0, row, StringGrid1->Cells(0, row - 1));
    }
    NothingFoundNotice->hide();
    SetDeviceRow(row, address, Name, BusScan->ScanCheckSum, baud);
}

void TAKV4872::SetDeviceRow(int Row, int Address, const std::string& Name, bool CheckSum,
                            std::uint32_t Baud) {
    DeviceTable->SetCell(dcAddress, Row, std::to_string(Address));
    DeviceTable->SetCell(dcModuleName, Row, Name);
    DeviceTable->SetCell(dcCheckSum, Row, CheckSum ? "True" : "False");
    DeviceTable->SetCell(dcSupported, Row, Name == SupportedModuleName ? "True" : "False");
    if (Baud) DeviceTable->SetCell(dcBaud, Row, std::to_string(Baud));
    // The rate shows where it tells something: after a search of several rates, and for a
    // module that is now at another rate than the port's.
    const std::string rate = DeviceTable->GetCell(dcBaud, Row);
    const bool showRate =
        !rate.empty() && (RowsShowRate || rate != std::to_string(ComDrv1->BaudRateValue()));
    StringGrid1->SetCells(0, Row,
                          DeviceRowText(Address, Name, CheckSum,
                                        showRate ? static_cast<std::uint32_t>(StrToInt(rate)) : 0));
}

void TAKV4872::FollowMovedModule(int Row, int Address, bool CheckSum, std::uint32_t Baud) {
    SetDeviceRow(Row, Address, DeviceTable->GetCell(dcModuleName, Row), CheckSum, Baud);
}

// ---------------------------------------------------------------------------------------------
// The bus scan ("Search"): the range, the progress while it runs, and how it ended.

void TAKV4872::SpeedButton4Click() {
    ASearch->PortBaud = ComDrv1->BaudRateValue();
    if (ASearch->exec() != QDialog::Accepted) return;
    ASearchStatus->ProgressStart = ASearch->StartAddress;
    ASearchStatus->ProgressStop = ASearch->StopAddress;
    ASearchStatus->ShowAddress(ASearch->StartAddress);
    ASearchStatus->ShowRate(ASearch->Rates.empty() ? ComDrv1->BaudRateValue()
                                                   : ASearch->Rates.front());
    BusScan->AttachPort(*ComDrv1);
    BusScan->Mode = ASearch->Mode;
    BusScan->Rates = ASearch->Rates;
    // A network port may take a while to open; the scan starts once it has.
    OpenPortThen(this, *ComDrv1, OpenErrorText(*ComDrv1), [this](bool opened) {
        if (!opened) return;
        if (!BusScan->Start(ASearch->StartAddress, ASearch->StopAddress)) {
            ShowError(OpenErrorText(*ComDrv1), OpenErrorDetail(*ComDrv1));
            return;
        }
        ClearDeviceList();
        RowsShowRate = ASearch->Rates.size() > 1;
        ASearchStatus->exec();
        // Stop, the close icon, or the scan's end pressing Stop: the port closes at the next step.
        BusScan->Stop();
        ReportScanEnd(ASearch->StartAddress, ASearch->StopAddress);
    });
}

void TAKV4872::ReportScanEnd(int StartAddress, int StopAddress) {
    using TScanOutcome = TBusScan::TScanOutcome;
    const TScanOutcome outcome = BusScan->ScanOutcome;
    // The rows found up to here stay; the user learns that the list is not the whole bus and
    // where the scan got to.
    const int lastAddress = BusScan->ScanAddress;
    const QString lastScanned =
        QString("\n\nLast address scanned: %1 (%2H), of %3 to %4.")
            .arg(lastAddress)
            .arg(QString::fromLatin1(HexText(static_cast<std::uint8_t>(lastAddress), 2)))
            .arg(StartAddress)
            .arg(StopAddress);
    if (outcome == TScanOutcome::PortLost || outcome == TScanOutcome::NotSent) {
        ShowError(outcome == TScanOutcome::PortLost ? DisconnectedText(*ComDrv1)
                                                    : WriteErrorText(*ComDrv1),
                  OpenErrorDetail(*ComDrv1) + lastScanned);
        return;
    }
    if (outcome == TScanOutcome::Noise) {
        ShowError(LineNoiseText(*ComDrv1), LineNoiseDetail(*ComDrv1) + lastScanned);
        return;
    }
    // The list holds nothing for a rate the port did not take; the user learns which and why.
    const QString port = QString::fromLatin1(ComDrv1->PortName());
    if (BusScan->RateIsTheServers)
        ShowMessage(this, MessageKind::Information,
                    QStringLiteral("%1: the search ran at the server's rate only.").arg(port),
                    QString::fromLatin1(ComDrv1->SettingsProblem()) + ".");
    if (!BusScan->RatesNotSet.empty()) {
        QStringList reasons;
        for (const auto& rate : BusScan->RatesNotSet)
            reasons << QStringLiteral("%1 bit/s: %2.").arg(rate.Baud).arg(QString::fromLatin1(rate.Reason));
        ShowError(QStringLiteral("%1 did not take every rate: nothing was searched at these.").arg(port),
                  reasons.join('\n'));
    }
    if (outcome == TScanOutcome::RangeDone && !BusScan->HeardNotConfirmed.empty())
        // Something is there: the causes of an empty bus would mislead.
        ShowHeardNotConfirmed();
    else if (outcome == TScanOutcome::RangeDone && DeviceTable->GetCell(dcSupported, 1).empty())
        ShowNothingFound(StartAddress, StopAddress);
}

void TAKV4872::ShowHeardNotConfirmed() {
    QStringList addresses;
    for (const TBusScan::THeardAddress& heard : BusScan->HeardNotConfirmed)
        addresses << QString("%1H").arg(QString::fromLatin1(
                         HexText(static_cast<std::uint32_t>(heard.Address), 2))) +
                         (RowsShowRate ? QString(" at %1 bit/s").arg(heard.Baud) : QString());
    // The line holds a few addresses in the window's smallest width; the tool tip has them all.
    constexpr qsizetype shownAddresses = 4;
    const qsizetype more = addresses.size() - shownAddresses;
    const QString shown = more > 0 ? addresses.mid(0, shownAddresses).join(", ") +
                                         QString(" and %1 more").arg(more)
                                   : addresses.join(", ");
    HeardNote = QString("Heard, not confirmed: %1. Raise the reply time-out under \"COM\" and "
                        "search again.")
                    .arg(shown);
    HeardDetail = QString("Heard, not confirmed: %1.\nBytes that name these addresses came during "
                          "the search, but no clean answer came when each was asked again at the "
                          "end: the module's answers come late or spoilt. The reply time-out is "
                          "%2 ms now.")
                      .arg(addresses.join(", "))
                      .arg(BusScan->HeardNotConfirmed.front().ReplyTimeOut);
    ShowStatusLine();
}

void TAKV4872::ShowNothingFound(int StartAddress, int StopAddress) {
    NothingFoundText->setText(
        QString("No modules found at addresses %1 to %2.").arg(StartAddress).arg(StopAddress));
    QStringList searched;
    for (std::uint32_t rate : BusScan->Rates) searched << QString::number(rate);
    if (searched.isEmpty()) searched << QString::number(ComDrv1->BaudRateValue());
    // An echo the program removes is no cause; one it was told not to expect is.
    const QString adapter =
        ComDrv1->EchoMode() == emNever
            ? QString(
                  "an adapter that echoes what it sends while \"Echo\" is set to \"never\" "
                  "(change it with \"COM\").")
            : QString(
                  "an on-board port whose RS-485 transceiver is switched by RTS: tick "
                  "\"direction by RTS\" in \"COM\".");
    const QString rates = QString(
                              "\u2022 the modules use another baud rate than %1 (change it with "
                              "\"COM\", or search several rates);\n")
                              .arg(searched.join(", "));
    // Behind a serial server, its side comes first, and an on-board transceiver is no cause.
    if (const auto server = ServerSideCause(ComDrv1->DevicePath())) {
        NothingFoundDetail->setText(QString("The most likely causes:\n\u2022 %1;\n").arg(QString::fromStdString(*server)) +
                                    rates +
                                    "\u2022 the wiring behind the server: A and B swapped, no common "
                                    "ground, or the modules without power" +
                                    (ComDrv1->EchoMode() == emNever ? ";\n\u2022 " + adapter : QString(".")));
    } else {
        NothingFoundDetail->setText(QString("The most likely causes:\n") + rates +
                                    "\u2022 the wiring: A and B swapped, no common ground, or the "
                                    "modules without power;\n\u2022 " +
                                    adapter);
    }
    NothingFoundNotice->show();
}

// ---------------------------------------------------------------------------------------------
// COM port setup, at the first showing and from the "COM" button.

void TAKV4872::FormShow() {
    if (!SetupCom) return;  // a window made on its own, without the program's dialogs
    // The port is chosen anew at every start: the one chosen last time is proposed, with its
    // adapter wherever the numbering has put it now; else the first port the system lists.
    const std::optional<LastPort> last = PortMemory ? PortMemory->Load() : std::nullopt;
    ComDrv1->SetPortName(last ? last->name : SetupCom->ComName());
    if (last && !last->device.empty()) ComDrv1->PinDevice(last->device);
    RunPortSetup();
}

void TAKV4872::SpeedButton6Click() {
    if (!SetupCom) return;
    RunPortSetup();
}

void TAKV4872::RunPortSetup() {
    SetupCom->SetCom(ComDrv1);
    if (SetupCom->exec() != QDialog::Accepted) return;
    ComDrv1 = SetupCom->Com();
    if (!PortMemory) return;
    if (const auto problem = PortMemory->Save({ComDrv1->PortName(), ComDrv1->PinnedDevice()}))
        ShowError(QStringLiteral("The port could not be kept for the next start."), *problem);
}

// ---------------------------------------------------------------------------------------------
// Configuration of the selected module ("Setup", and a double-click on the device list).

void TAKV4872::SpeedButton3Click() {
    if (DeviceTable->GetCell(dcSupported, SelectedRow) != "True") {
        // A row of another module type: nothing opens, and the status line says why.
        const std::string name = DeviceTable->GetCell(dcModuleName, SelectedRow);
        if (!name.empty()) {
            statusBar()->show();
            statusBar()->showMessage(
                QStringLiteral("%1 is a %2 module: only %3 modules can be set up here")
                    .arg(StringGrid1->Cells(0, SelectedRow).section(' ', 0, 0),
                         QString::fromLatin1(Printable(name)),
                         QString::fromLatin1(SupportedModuleName)));
        }
        return;
    }
    // The port opens before the dialog, which finds it open and closes it when it closes.
    OpenPortThen(this, *ComDrv1, OpenErrorText(*ComDrv1), [this](bool opened) {
        if (opened) ShowConfiguration();
    });
}

void TAKV4872::ShowConfiguration() {
    const std::uint32_t replyTimeOut = ComDrv1->ReplyTimeOut();
    const std::uint32_t delimitTime = ComDrv1->RxDelimitTime();
    const std::uint32_t ownBaud = ComDrv1->BaudRateValue();
    // A module found at another rate is spoken to at its rate; the user's rate comes back
    // afterwards.
    const std::string rowBaud = DeviceTable->GetCell(dcBaud, SelectedRow);
    if (!rowBaud.empty() && static_cast<std::uint32_t>(StrToInt(rowBaud)) != ownBaud) {
        const auto baud = static_cast<std::uint32_t>(StrToInt(rowBaud));
        const TLineTiming timing = LineTimingFor(baud, replyTimeOut, delimitTime);
        ComDrv1->SetBaudRateValue(baud);
        ComDrv1->SetReplyTimeOut(timing.ReplyTimeOut);
        ComDrv1->SetRxDelimitTime(timing.RxDelimitTime);
    }
    AConfig->AttachPort(*ComDrv1);
    AConfig->SetModuleName(DeviceTable->GetCell(dcModuleName, SelectedRow));
    AConfig->Sequencer->DeviceAddress =
        static_cast<std::uint8_t>(StrToInt(DeviceTable->GetCell(dcAddress, SelectedRow)));
    AConfig->Sequencer->UseCheckSum = DeviceTable->GetCell(dcCheckSum, SelectedRow) == "True";
    AConfig->ShowCheckSumOption = true;
    AConfig->ShowDebugLabels = false;
    AConfig->exec();
    if (ComDrv1->BaudRateValue() != ownBaud) ComDrv1->SetBaudRateValue(ownBaud);
    ComDrv1->SetReplyTimeOut(replyTimeOut);
    ComDrv1->SetRxDelimitTime(delimitTime);
    if (const auto& moved = AConfig->Sequencer->MovedTo)
        FollowMovedModule(SelectedRow, moved->Address, moved->CheckSum, moved->Baud);
}

void TAKV4872::StringGrid1DblClick(int ARow) {
    SelectedRow = ARow;
    SpeedButton3Click();
}

// ---------------------------------------------------------------------------------------------
// Terminal.

void TAKV4872::SpeedButton2Click() {
    // The terminal opens only on a port that opens; it finds the port open and closes it when
    // it closes.
    OpenPortThen(this, *ComDrv1, OpenErrorText(*ComDrv1), [this](bool opened) {
        if (!opened) return;
        ATerminal->AttachPort(ComDrv1);
        ATerminal->ShowCheckSumOption = true;
        ATerminal->exec();
    });
}
