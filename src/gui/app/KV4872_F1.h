#pragma once

#include <QMainWindow>

#include <cstdint>
#include <optional>
#include <string>

#include "ports/LastPort.h"

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class TBusScan;
class TComDrvA;
class TStr2D;
class TStringGrid;

// Columns of DeviceTable; columns 5 to 9 stay empty. dcBaud: the rate the module answered at.
enum TDeviceColumn { dcAddress = 0, dcModuleName = 1, dcSupported = 2, dcCheckSum = 3, dcBaud = 4 };

// The grid text of a device: "[0AH]  4872" for a supported module, "[0AH]  ??7305" for one of
// another type, followed by "  (checksum)" when it answered the probe with a checksum, so that
// the two rows of one address can be told apart, and by "  19200 bit/s" where its rate is
// shown (Baud not 0).
QString DeviceRowText(int Address, const std::string& Name, bool CheckSum, std::uint32_t Baud = 0);

// The main window: the list of modules found on the bus, the one serial port component that
// every window shares, and the bus scan behind its progress dialog. The scan's step timer runs
// only while a scan does: a step comes when the event it waits for has happened.
class TAKV4872 : public QMainWindow {
    Q_OBJECT
public:
    explicit TAKV4872(QWidget* parent = nullptr);
    ~TAKV4872() override;

    // Controls
    QToolBar* ToolBar1 = nullptr;
    QToolButton* SpeedButton6 = nullptr;  // "COM"
    QToolButton* SpeedButton4 = nullptr;  // "Search"
    QToolButton* SpeedButton3 = nullptr;  // "Setup" (hidden)
    QToolButton* SpeedButton2 = nullptr;  // "Terminal"
    QToolButton* SpeedButton1 = nullptr;  // "About"
    QToolButton* SpeedButton5 = nullptr;  // "Quit" (hidden)
    TStringGrid* StringGrid1 = nullptr;
    // Shown in the list's place when a scan of the whole range found nothing.
    QWidget* NothingFoundNotice = nullptr;
    QLabel* NothingFoundText = nullptr;
    QLabel* NothingFoundDetail = nullptr;
    QTimer* Timer1 = nullptr;  // single-shot: the next scan step (the scan's own)
    TComDrvA* ComDrv1 = nullptr;

    // State
    // The scan's state (ScanRunning, ScanAddress, ScanCheckSum, ...) is its own.
    TBusScan* BusScan = nullptr;
    TStr2D* DeviceTable = nullptr;
    int SelectedRow = 1;
    // Where the port chosen at OK of "Setup COM Port" is kept for the next start; none keeps
    // nothing (main() gives the user's own store; tests give theirs).
    std::optional<LastPortStore> PortMemory;

    // Handlers
    void FormCreate();
    void FormShow();
    void FormCanResize(int& NewWidth, int& NewHeight);
    // Timer1's event: the scan's guarded step. Timer1 is the scan's own timer and runs that
    // step (TBusScan::Step) itself.
    void Timer1Timer();
    void StringGrid1SelectCell(int ACol, int ARow);
    // A double-click on a row, or Enter on it: the configuration of the module in that row.
    void StringGrid1DblClick(int ARow);
    // The device list's own menu: copy the list, save it as CSV (DeviceListMenu.cpp).
    void StringGrid1ContextPopup(const QPoint& Position);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();

    // Device list
    void ClearDeviceList();
    // Lists the module at the scan's ScanAddress, with its ScanCheckSum.
    void AddDeviceRow(const std::string& Name);
    // Writes one device into a table row and its grid row; Baud 0 leaves the row's rate as it
    // is.
    void SetDeviceRow(int Row, int Address, const std::string& Name, bool CheckSum,
                      std::uint32_t Baud = 0);
    // The module of a row has been given a new address, checksum use or RS-485 rate: the row
    // follows it.
    void FollowMovedModule(int Row, int Address, bool CheckSum, std::uint32_t Baud = 0);
    void ShowNothingFound(int StartAddress, int StopAddress);
    // The status line: the addresses the last search heard but could not confirm, then the
    // note that the adapter's echo is removed; hidden when neither has anything to say.
    void ShowHeardNotConfirmed();
    void ShowStatusLine();
    void ShowError(const QString& Text, const QString& Detail = {});

    // Bus scan
    // Tells the user how a scan ended when the list alone would not: the port was lost, an
    // address was heard but not confirmed, or the whole range was scanned and nothing answered.
    void ReportScanEnd(int StartAddress, int StopAddress);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // "Setup COM Port" on the shared port; the choice is kept when the user confirms it.
    void RunPortSetup();
    // The configuration dialog for the selected row, on the port that has just opened.
    void ShowConfiguration();
    void CreateToolBar();
    void CreateDeviceGrid();
    void CreateNothingFoundNotice();
    QToolButton* AddSpeedButton(const char* name, const QString& caption, bool visible,
                                void (TAKV4872::*handler)());
    // Width and height that the window frame adds to the client area (0 before it is decorated).
    QSize FrameExtra() const;
    // Applies the resize rule to the current outer size; once the window manager has put its
    // frame around the window, the design size and the limits become outer sizes as well.
    void ApplyResizeRule(QSize clientSize);
    bool FirstShowDone = false;
    QSize KnownFrame;
    // The last search covered several rates: its rows show theirs (a row whose module is at
    // another rate than the port's shows it anyway).
    bool RowsShowRate = false;
    // The status line's parts: the last search's word on what it heard (with its detail as
    // the tool tip), and whether this session's adapter was found to echo.
    QString HeardNote;
    QString HeardDetail;
    bool EchoNoted = false;
};

extern TAKV4872* AKV4872;
