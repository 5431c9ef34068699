/*
 * Shows how far a bus scan has come: the address in decimal and hexadecimal, the baud rate and a
 * progress bar. ProgressStart and ProgressStop must be set before ShowAddress is called, since
 * ProgressView keeps the address within them and works out the percentage from them. The dialog
 * does no scanning itself; its Stop button just ends it with the rejected result.
 */
#include "app/SearchStatus.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "components/FormFont.h"

TASearchStatus* ASearchStatus = nullptr;

// In the range 0 to 255, address 100 gives 100 * 100 / 255 = 39 percent. Past both tests the start
// is below the stop, so the divisor is at least 1. A range of one address shows 0 percent at that
// address and 100 above it.
TProgressView ProgressView(int Address, int ProgressStart, int ProgressStop) {
    if (Address <= ProgressStart) return {ProgressStart, 0};
    if (Address >= ProgressStop) return {ProgressStop, 100};
    return {Address, (Address - ProgressStart) * 100 / (ProgressStop - ProgressStart)};
}

TASearchStatus::TASearchStatus(QWidget* parent) : QDialog(parent) {
    setObjectName("ASearchStatus");
    setWindowTitle("Searching");
    setFixedSize(367, 189);
    setFont(FormFont());

    auto makeLabel = [this](const char* name, const QString& text, int left, int top) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->move(left, top);
        return label;
    };
    auto makeEdit = [this](const char* name, int top, const QString& accessibleName) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        // The boxes are for display; disabled, they take neither focus nor input, which leaves
        // Stop as the control to use.
        edit->setEnabled(false);
        edit->setGeometry(172, top, 45, 21);
        edit->setAccessibleName(accessibleName);
        return edit;
    };
    Label1 = makeLabel("Label1", QStringLiteral("Scanning address: "), 72, 20);
    Edit1 = makeEdit("Edit1", 16, QStringLiteral("Scanning address, decimal"));
    Label2 = makeLabel("Label2", QStringLiteral("DEC"), 220, 20);
    Edit2 = makeEdit("Edit2", 44, QStringLiteral("Scanning address, hexadecimal"));
    Label3 = makeLabel("Label3", QStringLiteral("HEX"), 220, 48);
    Label4 = makeLabel("Label4", QStringLiteral("Baud rate: "), 72, 76);
    Edit3 = makeEdit("Edit3", 72, QStringLiteral("Baud rate searched"));
    Edit3->setFixedWidth(61);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(48, 108, 289, 17);
    ProgressBar1->setAccessibleName(QStringLiteral("Scan progress"));

    Button1 = new QPushButton(QStringLiteral("Stop"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(148, 144, 75, 25);
    Button1->setDefault(true);
    // Stop, Escape and the close icon all end the dialog with the Cancel result.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void TASearchStatus::ShowAddress(int Address) {
    TProgressView view = ProgressView(Address, ProgressStart, ProgressStop);
    Edit1->setText(QString::number(view.Address));
    // At least two digits, filled with zeros: 10 shows as 0A and 255 as FF.
    Edit2->setText(QStringLiteral("%1").arg(view.Address, 2, 16, QLatin1Char('0')).toUpper());
    ProgressBar1->setValue(view.Percent);
}

void TASearchStatus::ShowRate(std::uint32_t Baud) {
    Edit3->setText(QString::number(Baud));
}
