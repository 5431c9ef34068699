// The form of the port setup: its controls, where they sit, and which handler each one runs.
#include "serial/SetCom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "components/CEdit.h"
#include "components/FormFont.h"

namespace {

// These pixel positions are absolute, as no layout manager is used. Labels span 8 to 118 and
// controls 124 to 284, so 22 pixels stay free at the right of the 306 wide client area. A row is
// 22 high in a pitch of 30, which leaves 8 between rows.
constexpr int ClientWidth = 306;
constexpr int ClientHeight = 370;
constexpr int LabelLeft = 8;
constexpr int LabelWidth = 110;
constexpr int ControlLeft = 124;
constexpr int ControlWidth = 160;
constexpr int RowTop = 14;
constexpr int RowPitch = 30;
constexpr int RowHeight = 22;

// Rows count from 0: row 0 starts at 14, row 8 at 14 + 8 * 30 = 254.
int RowY(int row) {
    return RowTop + row * RowPitch;
}

}  // namespace

// Must run once, before anything touches the control pointers: a second call would lay a second
// set of controls over the first. The dialog is the Qt parent of each control and deletes it, so
// the members are plain pointers that own nothing. Labels are made before their controls because
// place reads the caption.
void TSetupCom::BuildForm() {
    setObjectName("SetupCom");
    setWindowTitle("Setup COM Port");
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close
    // button named here remain. Closing the window that way ends in reject(), like Cancel.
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
        // The colon is removed from a copy, so the visible caption keeps it. simplified() then
        // drops the blanks left behind: "Flow Control : " becomes "Flow Control".
        control->setAccessibleName(label->text().remove(':').simplified());
    };
    auto addBox = [&](const char* name, QLabel* label, int row, const QStringList& items,
                      bool editable) {
        auto* box = new QComboBox(this);
        box->addItems(items);
        if (editable) {
            // This creates the line edit that the connections further down use; lineEdit() returns
            // null for a box that is not editable.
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
    BaudRateBox =
        addBox("BaudRateBox", Label2, 1,
               {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, true);
    Label3 = addLabel("Label3", "Data Bits: ", 2);
    // The selection fields in the class hold item indexes, so the order of items matters in these
    // boxes: here "8" is index 3, and inserting an item before it would shift that.
    DataBitsBox = addBox("DataBitsBox", Label3, 2, {"5", "6", "7", "8"}, false);
    Label4 = addLabel("Label4", "Stop Bits: ", 3);
    StopBitsBox = addBox("StopBitsBox", Label4, 3, {"1", "2"}, false);
    Label5 = addLabel("Label5", "Parity : ", 4);
    ParityBox = addBox("ParityBox", Label5, 4, {"NONE", "EVEN", "ODD", "MARK", "SPACE"}, false);
    Label6 = addLabel("Label6", "Flow Control : ", 5);
    FlowCtlBox = addBox("FlowCtlBox", Label6, 5, {"NONE", "Hardware", "Software"}, false);
    Label7 = addLabel("Label7", "Time out (ms) : ", 6);
    TimeOutCEdit = addCEdit("TimeOutCEdit", Label7, 6);
    // Text composed by an input method reaches a widget as input method events, not key presses,
    // and would pass by the key handler set at the end of this method.
    TimeOutCEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label8 = addLabel("Label8", "Delimit (ms) : ", 7);
    DelimitCEdit = addCEdit("DelimitCEdit", Label8, 7);
    Label9 = addLabel("Label9", "Retry : ", 8);
    RetryCEdit = addCEdit("RetryCEdit", Label9, 8);
    // The casts give the braced list a single element type, which the loop needs. An explicit
    // hide() also keeps these controls hidden when the dialog itself is shown.
    for (QWidget* hidden : {static_cast<QWidget*>(Label8), static_cast<QWidget*>(DelimitCEdit),
                            static_cast<QWidget*>(Label9), static_cast<QWidget*>(RetryCEdit)})
        hidden->hide();
    // A disabled box still shows its item and can be set from code, but the user cannot open it,
    // so its activated signal stays silent.
    for (QComboBox* fixed : {DataBitsBox, StopBitsBox, ParityBox, FlowCtlBox})
        fixed->setEnabled(false);

    // Echo and RS-485 take rows 7 and 8, the same places as the hidden delimit and retry controls.
    // Showing those again would need new rows, and everything below would have to move.
    Label10 = addLabel("Label10", "Echo : ", 7);
    EchoBox = addBox("EchoBox", Label10, 7, {"automatic", "never", "always"}, false);
    EchoBox->setToolTip(QStringLiteral(
        "Most two-wire RS-485 adapters give back what they send. automatic: noticed at the first "
        "request and removed; never: the adapter does not echo; always: it does."));
    Label11 = addLabel("Label11", "RS-485 : ", 8);
    Rs485CheckBox = new QCheckBox(QStringLiteral("direction by RTS"), this);
    place(Rs485CheckBox, "Rs485CheckBox", Label11, 8);
    // Replaces the shorter "RS-485" that place has just taken from the caption, so it has to come
    // after that call.
    Rs485CheckBox->setAccessibleName(QStringLiteral("RS-485 direction by RTS"));
    Rs485CheckBox->setToolTip(QStringLiteral(
        "For an on-board serial port whose RS-485 transceiver is switched by RTS: the driver "
        "raises RTS while it sends, with the delays it is set up with. USB adapters switch their "
        "transceivers themselves."));
    Rs485Note = new QLabel(this);
    Rs485Note->setObjectName("Rs485Note");
    // The note spans 284 - 6 = 278 to 306, just below row 8, which ends at 276. The port
    // information starts at 306 and ends at 332, where the buttons begin, so a taller note would
    // cover it.
    Rs485Note->setGeometry(LabelLeft, RowY(9) - 6, ClientWidth - 2 * LabelLeft, 28);
    Rs485Note->setWordWrap(true);
    Rs485Note->setTextFormat(Qt::PlainText);

    PortInfoLabel = new QLabel(this);
    PortInfoLabel->setObjectName("PortInfoLabel");
    // Two lines, between the RS-485 note and the buttons.
    PortInfoLabel->setGeometry(LabelLeft, RowY(10) - 8, ClientWidth - 2 * LabelLeft, 26);
    PortInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text shows device names character for character; the label's default would guess
    // whether a text is markup.
    PortInfoLabel->setTextFormat(Qt::PlainText);
    PortInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PortInfoLabel->setAccessibleName(QStringLiteral("Port device"));

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setGeometry(64, 332, 80, 26);
    OkBtn->setAccessibleName(QStringLiteral("OK"));
    // Enter presses OK unless the focus is on another auto-default button, such as Cancel.
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(162, 332, 80, 26);
    CancelBtn->setAccessibleName(QStringLiteral("Cancel"));
    mrOK = new QPushButton(QStringLiteral("mrOK"), this);
    mrOK->setObjectName("mrOK");
    mrOK->setAccessibleName(QStringLiteral("Close with OK"));
    // Buttons in a dialog are auto-default unless told otherwise; this one must not become the
    // button that Enter presses.
    mrOK->setAutoDefault(false);
    mrOK->hide();

    // Tab order: 0 ComPortBox .. 11 RetryCEdit, then the echo and the RS-485 option; disabled
    // and hidden controls are passed over.
    QWidget* tabOrder[] = {ComPortBox,   DataBitsBox, ParityBox, FlowCtlBox,   BaudRateBox,
                           StopBitsBox,  OkBtn,       CancelBtn, mrOK,         TimeOutCEdit,
                           DelimitCEdit, RetryCEdit,  EchoBox,   Rs485CheckBox};
    // Links neighbours, front to back, since each call places the second control right after the
    // first. The bound i + 1 stops at the last pair: 14 controls give 13 calls.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    // Only the user's own actions count as changes: typing, or choosing from the list.
    connect(ComPortBox->lineEdit(), &QLineEdit::textEdited, this, [this] { ComPortBoxChange(); });
    // activated comes only from the user's choice, even when the same item is chosen again, so
    // filling the box or setting its index from code does not run the handler.
    connect(ComPortBox, &QComboBox::activated, this, [this] { ComPortBoxChange(); });
    // A network port stays in the list until it is removed from the box's menu. The box is
    // editable: its line edit takes the right click.
    QWidget* menuOwner = ComPortBox->lineEdit();
    // The line edit's own editing menu no longer appears; a right click raises the signal
    // connected next, whose position is relative to the line edit and is therefore mapped to the
    // screen.
    menuOwner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(menuOwner, &QWidget::customContextMenuRequested, this,
            [this, menuOwner](const QPoint& at) { ShowPortMenu(menuOwner->mapToGlobal(at)); });
    // The handlers that convert the time-out run from the event loop, so that a conversion error
    // reaches the application's error box straight from the handler that raised it.
    connect(
        BaudRateBox->lineEdit(), &QLineEdit::textEdited, this, [this] { BaudRateBoxChange(); },
        Qt::QueuedConnection);
    connect(
        BaudRateBox, &QComboBox::activated, this, [this] { BaudRateBoxChange(); },
        Qt::QueuedConnection);
    connect(DataBitsBox, &QComboBox::activated, this, [this] { DataBitsBoxChange(); });
    connect(StopBitsBox, &QComboBox::activated, this, [this] { StopBitsBoxChange(); });
    connect(ParityBox, &QComboBox::activated, this, [this] { ParityBoxChange(); });
    connect(FlowCtlBox, &QComboBox::activated, this, [this] { FlowCtlBoxChange(); });
    connect(Rs485CheckBox, &QCheckBox::clicked, this, [this] { Rs485CheckBoxClick(); });
    // Queued like the baud rate handlers: calls queued to the same dialog run in the order they
    // were posted, so a baud rate change still waiting is handled before the OK that followed it.
    // A direct connection could let OK overtake it.
    connect(
        OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); }, Qt::QueuedConnection);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts at once without passing through OkBtnClick. OkBtn itself is not connected to
    // accept(), so whether a click on OK closes the dialog is up to its handler.
    connect(mrOK, &QPushButton::clicked, this, &QDialog::accept);
    // The key is passed by reference, so the handler can change it as well as read it.
    TimeOutCEdit->OnKeyPress = [this](QChar& key) { TimeOutCEditKeyPress(key); };
}
