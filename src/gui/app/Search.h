#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "app/SearchPlan.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TCEdit;
class TUpDown;

// The range dialog of the bus scan: a start and a stop address from 0 to 255, each an edit box
// with arrow buttons beside it; how to search (the standard search, or the quick one); and the
// baud rates to search, the port's own first, then the others of the port setup's list. The
// confirmed choice is kept and put back into the controls each time the dialog opens.
class TASearch : public QDialog {
    Q_OBJECT
public:
    explicit TASearch(QWidget* parent = nullptr);

    // Controls
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    TCEdit* CEdit1 = nullptr;
    TUpDown* UpDown1 = nullptr;
    TCEdit* CEdit2 = nullptr;
    TUpDown* UpDown2 = nullptr;
    QLabel* Label4 = nullptr;            // "Search : "
    QComboBox* SearchModeBox = nullptr;  // "standard", "quick"
    QGroupBox* RatesGroup = nullptr;     // "Baud rates"
    // One box a rate of the port setup's list, in that list's order; shown with the port's
    // rate first.
    std::vector<QCheckBox*> RateBoxes;
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "Cancel"

    // State
    int StartAddress = 0;
    int StopAddress = 255;
    // The port's rate, set before each showing: it comes first, and is ticked.
    std::uint32_t PortBaud = 9600;
    // The confirmed choice: how to search, and the rates in the order they are searched.
    TSearchMode Mode = TSearchMode::Standard;
    std::vector<std::uint32_t> Rates;
    // The rates besides the port's own that were ticked at the last OK; the port's own rate is
    // ticked at every showing.
    std::vector<std::uint32_t> TickedRates;

    // Handlers
    void FormCreate();
    void FormShow();
    void UpDown1Click();
    void UpDown2Click();
    void CEdit1Change();
    void CEdit2Change();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void ShowPosition(TCEdit* edit, const TUpDown* upDown);
    static void FollowEdit(TCEdit* edit, TUpDown* upDown);
    static void WriteAddress(TCEdit* edit, TUpDown* upDown, int address);
    void CreateSearchChoice();
    void ShowRates();
};

extern TASearch* ASearch;
