// The form of the configuration dialog: its controls, their layout, the tab order, and which
// handler each control runs.
#include "config/Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <initializer_list>
#include <string_view>

#include "components/CEdit.h"
#include "components/UpDown.h"
#include "protocol/ModuleConfig.h"

namespace {

// Makes a drop-down's texts from one of the protocol tables. An item's place in the list equals
// its index in the table, so list indexes can serve as the record's codes.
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
    // The line edit comes into being here; setCompleter needs it, and so does CreateControls,
    // which connects to its textEdited signal.
    box->setEditable(true);
    // Enter would otherwise append the typed text as a new item, and an index past the table has
    // no code in the record.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->addItems(items);
    // Adding items to an empty box makes the first one current, so the text is blanked: the list
    // shows nothing until a reply or the user fills it.
    box->setEditText(QString());
    return box;
}

// Gives an edit field its object name, the kind of characters it takes and its longest text. The
// length bounds digits, not values: three decimal digits admit 999 as well as 255.
TCEdit* NewCEdit(QWidget* parent, const char* name, TCodeType codeType, int maxLength) {
    auto* edit = new TCEdit(parent);
    edit->setObjectName(name);
    edit->SetCodeType(codeType);
    edit->SetMaxLength(maxLength);
    return edit;
}

// With a buddy the caption also becomes the field's accessible name, trimmed because "Command
// Dellimit : " ends in a blank. Captions that stand for several fields or for none are made
// without one, and such fields are named separately.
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
    // The label's parent is the group box the grid was installed on, so the grid must have been
    // constructed with that box.
    grid->addWidget(NewLabel(grid->parentWidget(), caption, field), row, 0);
    grid->addWidget(field, row, 1);
}

}  // namespace

// Builds the controls of a group first, then its grid, then the outer layouts, the tab order and
// the signals. Qt parents own the widgets and layouts, so nothing here is deleted by hand. The
// connections come last, when every control they name exists.
void TAConfig::CreateControls() {
    // ---- "Configure"
    GroupBox1 = new QGroupBox("Configure", this);
    ModeBox = NewList(GroupBox1, "ModeBox", ItemsOf(Modes));
    AddrCEdit = NewCEdit(GroupBox1, "AddrCEdit", ctDEC, 3);
    UpDown1 = new TUpDown(GroupBox1);
    UpDown1->setObjectName("UpDown1");
    UpDown1->SetRange(0, MaxAddress);
    // Two hexadecimal digits cover the same range, 255 being FF. The field is disabled, so it can
    // show the address but takes no typing.
    AddrCEdit1 = NewCEdit(GroupBox1, "AddrCEdit1", ctHEX, 2);
    AddrCEdit1->setEnabled(false);
    Firmware_CEdit = NewCEdit(GroupBox1, "Firmware_CEdit", ctASC, 0);
    Firmware_CEdit->setEnabled(false);
    ID_CEdit = NewCEdit(GroupBox1, "ID_CEdit", ctASC, 32);
    // Five digits hold MaxGateTime, 65535; at 10 ms a unit that is 655.35 seconds.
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
    // Room for four digits where the limit is three, plus 12 pixels beyond the text; the
    // hexadecimal field gets room for three where its limit is two.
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
    // One "Address" caption serves three controls, so each gets a name that tells it from the
    // others.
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
    // Rows 0 to 4 are in use; the empty row 5 takes the spare height and keeps the fields together
    // at the top.
    rs485->setRowStretch(5, 1);
    // AddField has just named this list "Interface" and the next one "Baudrate", a name the RS-232
    // group uses too. The fuller names must be set after AddField, which would overwrite them.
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
        // The labels show raw command and reply text; as plain text, a character such as < is
        // shown rather than read as markup.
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

    const QList<QWidget*> tabOrder = {
        ModeBox,           AddrCEdit,    ID_CEdit,    GateTimeCEdit, DelComboBox,   AddCR_CheckBox,
        CheckSum_CheckBox, RS485ModeBox, RS485BpsBox, RS232BpsBox,   RS232DatasBox, RS232ParBox,
        RS232StopBox,      ReflashBtn,   UpdateBtn,   ExitBtn};
    // Each call puts one widget right after its predecessor, so the pairs must run in order to
    // form one chain: 16 widgets make 15 calls. The disabled fields and the stepper are not in it.
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // ---- handlers
    connect(UpdateBtn, &QPushButton::clicked, this, &TAConfig::UpdateBtnClick);
    connect(ReflashBtn, &QPushButton::clicked, this, &TAConfig::ReflashBtnClick);
    connect(ExitBtn, &QPushButton::clicked, this, &TAConfig::ExitBtnClick);
    // Both signals come from the user alone: textEdited for typing, activated for picking an item,
    // even the one already shown. setEditText raises neither, which is why ApplyConfigReply runs
    // the list handlers itself.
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
    // textChanged, unlike textEdited, also fires when code changes the text, so an address set by
    // ApplyConfigReply passes through the same handler as a typed one.
    connect(AddrCEdit, &QLineEdit::textChanged, this, &TAConfig::AddrCEditChange);
    connect(GateTimeCEdit, &QLineEdit::textChanged, this, &TAConfig::GateTimeCEditChange);
    // The stepper reports through a callback instead of a signal. The button type it passes is
    // dropped, so UpDown1Click is not told which way the step went.
    UpDown1->OnClick = [this](TUpDown::TUDBtnType) { UpDown1Click(); };
}
