#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TCEdit;
class TUpDown;

// The range dialog of the bus scan: a start and a stop address from 0 to 255, each an edit box
// with arrow buttons beside it. The confirmed range is kept in StartAddress and StopAddress and
// put back into the boxes each time the dialog opens.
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
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "Cancel"

    // State
    int StartAddress = 0;
    int StopAddress = 255;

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
};

extern TASearch* ASearch;
