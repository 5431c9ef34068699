/*
 * Lets the user choose what a bus scan covers: a range of addresses, a search mode and a set of
 * baud rates. Showing the dialog copies the confirmed choice from the public fields into the
 * controls, and only OK copies the controls back, so Cancel leaves the choice as it was. While the
 * dialog is open, each address is held twice, as text in its edit box and as the position of its
 * arrows, and the change handlers keep the two in step.
 */
#include "app/Search.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "components/CEdit.h"
#include "components/FormFont.h"
#include "components/NumberText.h"
#include "components/UpDown.h"
#include "serial/LineTiming.h"

TASearch* ASearch = nullptr;

namespace {

constexpr std::uint32_t kHighestAddress = 255;
constexpr int kRateColumns = 4;
constexpr int kRateWidth = 62;
constexpr int kRateRowHeight = 24;

bool Contains(const std::vector<std::uint32_t>& rates, std::uint32_t rate) {
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

}  // namespace

TASearch::TASearch(QWidget* parent) : QDialog(parent) {
    setObjectName("ASearch");
    setWindowTitle("Search device");
    setFixedSize(299, 284);
    setFont(FormFont());

    Label1 = new QLabel(QStringLiteral("Scan range (0-255)"), this);
    Label1->setObjectName("Label1");
    Label1->setFont(FormFont(13));
    Label1->move(88, 12);
    Label2 = new QLabel(QStringLiteral("Start address : "), this);
    Label2->setObjectName("Label2");
    Label2->move(68, 52);
    Label3 = new QLabel(QStringLiteral("Stop address : "), this);
    Label3->setObjectName("Label3");
    Label3->move(68, 84);

    auto makeEdit = [this](const char* name, int top, const QString& accessibleName) {
        auto* edit = new TCEdit(this);
        edit->setObjectName(name);
        edit->SetCodeType(ctDEC);
        edit->SetMaxLength(3);
        edit->setGeometry(148, top, 60, 21);  // up to its arrows, not under them
        edit->setAccessibleName(accessibleName);
        edit->installEventFilter(this);
        return edit;
    };
    auto makeUpDown = [this](const char* name, int top, const QString& accessibleName) {
        auto* upDown = new TUpDown(this);
        upDown->setObjectName(name);
        upDown->SetRange(0, kHighestAddress);
        upDown->setGeometry(208, top, 17, 21);
        upDown->setAccessibleName(accessibleName);
        // Tab skips the arrows; from the keyboard they are worked by the Up and Down keys that
        // eventFilter catches in the edit box.
        upDown->setFocusPolicy(Qt::NoFocus);
        return upDown;
    };
    CEdit1 = makeEdit("CEdit1", 48, QStringLiteral("Start address"));
    UpDown1 = makeUpDown("UpDown1", 48, QStringLiteral("Change start address"));
    CEdit2 = makeEdit("CEdit2", 80, QStringLiteral("Stop address"));
    UpDown2 = makeUpDown("UpDown2", 80, QStringLiteral("Change stop address"));
    Label2->setBuddy(CEdit1);
    Label3->setBuddy(CEdit2);

    CreateSearchChoice();

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(76, 240, 57, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(176, 240, 57, 25);

    setTabOrder(CEdit1, CEdit2);
    setTabOrder(CEdit2, SearchModeBox);
    // Links the mode box, the rate boxes and OK into the tab order, so all of them must exist by
    // now; the next line adds Cancel at the end.
    ShowRates();
    setTabOrder(Button1, Button2);

    connect(CEdit1, &QLineEdit::textChanged, this, [this] { CEdit1Change(); });
    connect(CEdit2, &QLineEdit::textChanged, this, [this] { CEdit2Change(); });
    UpDown1->OnClick = [this](TUpDown::TUDBtnType) { UpDown1Click(); };
    UpDown2->OnClick = [this](TUpDown::TUDBtnType) { UpDown2Click(); };
    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TASearch::CreateSearchChoice() {
    Label4 = new QLabel(QStringLiteral("Search : "), this);
    Label4->setObjectName("Label4");
    Label4->move(68, 116);
    SearchModeBox = new QComboBox(this);
    SearchModeBox->setObjectName("SearchModeBox");
    // The order matters: FormShow and Button1Click take index 0 as standard and index 1 as quick.
    SearchModeBox->addItems({QStringLiteral("standard"), QStringLiteral("quick")});
    SearchModeBox->setGeometry(148, 112, 77, 21);
    SearchModeBox->setAccessibleName(QStringLiteral("How to search"));
    SearchModeBox->setToolTip(QStringLiteral(
        "standard: every address waits the port's whole reply time-out.\n"
        "quick: every address waits only as long as a module normally needs; modules that "
        "answer later are asked again at the end, with a longer wait."));
    Label4->setBuddy(SearchModeBox);

    RatesGroup = new QGroupBox(QStringLiteral("Baud rates"), this);
    RatesGroup->setObjectName("RatesGroup");
    // Two rows of boxes fit: 20 above, 2 * 24 for the rows and 8 below make 76 pixels. At four
    // boxes a row, that is room for eight rates.
    RatesGroup->setGeometry(20, 144, 259, 20 + 2 * kRateRowHeight + 8);
    for (std::uint32_t rate : SetupBaudRates) {
        auto* box = new QCheckBox(QString::number(rate), RatesGroup);
        box->setObjectName(QStringLiteral("RateBox%1").arg(rate));
        box->setAccessibleName(QStringLiteral("Search at %1 bit/s").arg(rate));
        box->resize(kRateWidth, kRateRowHeight - 4);
        // Stored in the order of SetupBaudRates, because ShowRates and Button1Click use one index
        // for both a rate and its box.
        RateBoxes.push_back(box);
    }
}

void TASearch::FormCreate() {
    StartAddress = 0;
    StopAddress = kHighestAddress;
}

void TASearch::FormShow() {
    WriteAddress(CEdit1, UpDown1, StartAddress);
    WriteAddress(CEdit2, UpDown2, StopAddress);
    SearchModeBox->setCurrentIndex(Mode == TSearchMode::Quick ? 1 : 0);
    ShowRates();
}

// The port's rate first and ticked, then the others in the list's order, ticked as the user
// left them.
void TASearch::ShowRates() {
    const std::vector<std::uint32_t> offered(SetupBaudRates.begin(), SetupBaudRates.end());
    const std::vector<std::uint32_t> order = RatePlan(PortBaud, offered, offered);
    int place = 0;
    QWidget* previous = SearchModeBox;
    for (std::uint32_t rate : order) {
        const auto index = static_cast<std::size_t>(
            std::find(offered.begin(), offered.end(), rate) - offered.begin());
        QCheckBox* box = RateBoxes[index];
        // Boxes fill rows of four from the left. Place 5 gives column 1 and row 1, so that box
        // goes to x = 10 + 62 = 72 and y = 20 + 24 = 44.
        box->move(10 + (place % kRateColumns) * kRateWidth,
                  20 + (place / kRateColumns) * kRateRowHeight);
        box->setChecked(rate == PortBaud || Contains(TickedRates, rate));
        setTabOrder(previous, box);
        previous = box;
        ++place;
    }
    setTabOrder(previous, Button1);
}

void TASearch::UpDown1Click() { ShowPosition(CEdit1, UpDown1); }

void TASearch::UpDown2Click() { ShowPosition(CEdit2, UpDown2); }

void TASearch::CEdit1Change() { FollowEdit(CEdit1, UpDown1); }

void TASearch::CEdit2Change() { FollowEdit(CEdit2, UpDown2); }

void TASearch::Button1Click() {
    // The start box keeps what the user typed; only the range that is confirmed is put right.
    if (UpDown1->Position() > UpDown2->Position()) UpDown1->SetPosition(UpDown2->Position());
    // The positions are read, not the texts, so an empty box counts as 0. A start of 200 with a
    // stop of 100 has become 100 by now, which leaves a range of one address.
    StartAddress = UpDown1->Position();
    StopAddress = UpDown2->Position();
    Mode = SearchModeBox->currentIndex() == 1 ? TSearchMode::Quick : TSearchMode::Standard;
    std::vector<std::uint32_t> ticked;
    for (std::size_t i = 0; i < RateBoxes.size(); ++i)
        if (RateBoxes[i]->isChecked()) ticked.push_back(SetupBaudRates[i]);
    TickedRates = ticked;
    // The port's rate is ticked at every showing anyway. If it were remembered here, it would stay
    // ticked after the port moved to another rate. With the port at 9600 and both 9600 and 19200
    // ticked, only 19200 is remembered.
    std::erase(TickedRates, PortBaud);
    // Nothing ticked searches the port's rate, as the search always did.
    if (ticked.empty()) ticked.push_back(PortBaud);
    const std::vector<std::uint32_t> offered(SetupBaudRates.begin(), SetupBaudRates.end());
    Rates = RatePlan(PortBaud, ticked, offered);
}

void TASearch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Refilling the controls then would discard what the user has entered but not yet
    // confirmed.
    if (!event->spontaneous()) {
        FormShow();
        CEdit1->setFocus();
        CEdit1->selectAll();
    }
}

bool TASearch::eventFilter(QObject* watched, QEvent* event) {
    // The arrow keys in an address box work its arrow buttons, so the range can be set from
    // the keyboard as well.
    if (event->type() == QEvent::KeyPress && (watched == CEdit1 || watched == CEdit2)) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            TUpDown* upDown = watched == CEdit1 ? UpDown1 : UpDown2;
            upDown->Click(key == Qt::Key_Up ? TUpDown::btNext : TUpDown::btPrev);
            // The key press ends here, so the edit box does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TASearch::ShowPosition(TCEdit* edit, const TUpDown* upDown) {
    edit->SetText(QString::number(upDown->Position()));
}

void TASearch::FollowEdit(TCEdit* edit, TUpDown* upDown) {
    QString text = edit->Text();
    if (text.isEmpty()) {
        // An empty box stands for 0 but stays empty, so the user can clear it and type a new
        // number without a 0 getting in the way.
        upDown->SetPosition(0);
        return;
    }
    auto value = DecimalFieldValue(text, kHighestAddress);
    // Typing 300 turns the box into 255. SetText raises textChanged, which runs this method again
    // for the new text, and the selection lets the next digit typed replace the number. A missing
    // value compares as less than any number, so it does not enter this branch.
    if (value > kHighestAddress) {
        edit->SetText(QString::number(kHighestAddress));
        edit->selectAll();
        value = kHighestAddress;
    }
    // A text that is no number (the field admits none) moves nothing.
    if (value) upDown->SetPosition(static_cast<int>(*value));
}

void TASearch::WriteAddress(TCEdit* edit, TUpDown* upDown, int address) {
    QString text = QString::number(address);
    // Writing the text it already shows would not announce a change, yet the arrows must
    // follow the box whenever the dialog opens.
    if (edit->Text() == text) {
        FollowEdit(edit, upDown);
    } else {
        // The change handler moves the arrows, so FollowEdit needs no direct call here.
        edit->SetText(text);
    }
}
