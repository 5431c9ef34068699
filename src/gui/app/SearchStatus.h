#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// What the progress dialog shows for an address: the address itself, kept within the range,
// and how far through the range it is in whole percent (rounded toward zero).
struct TProgressView {
    int Address;
    int Percent;
};

// The tests run in this order, so a range of one address never divides by zero.
TProgressView ProgressView(int Address, int ProgressStart, int ProgressStop);

// The progress dialog of the bus scan. It shows the address being probed, at which baud rate,
// and lets the user stop; the main window sets the range before each scan and presses "Stop"
// itself when the scan ends.
class TASearchStatus : public QDialog {
    Q_OBJECT
public:
    explicit TASearchStatus(QWidget* parent = nullptr);

    // Controls
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // decimal
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;  // hexadecimal
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;    // "Baud rate: "
    QLineEdit* Edit3 = nullptr;  // the rate being searched
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr;  // "Stop"

    // State
    int ProgressStart = 0;
    int ProgressStop = 0;

    void ShowAddress(int Address);
    void ShowRate(std::uint32_t Baud);
};

extern TASearchStatus* ASearchStatus;
