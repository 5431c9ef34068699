#pragma once

#include <QMainWindow>

#include <string>

class QTimer;
class QToolBar;
class QToolButton;
class TComDrvA;
class TStr2D;
class TStringGrid;

// Columns of DeviceTable; columns 4 to 9 stay empty.
enum TDeviceColumn { dcAddress = 0, dcModuleName = 1, dcSupported = 2, dcCheckSum = 3 };

// The main window: the list of modules found on the bus, the one serial port component that
// every window shares, and the 10 ms timer whose step drives the bus scan.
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
    QTimer* Timer1 = nullptr;
    TComDrvA* ComDrv1 = nullptr;

    // State
    bool InTick = false;
    bool ScanRunning = false;
    bool ScanWasRunning = false;
    int ScanStep = 0;
    int ScanAddress = 0;
    int ScanStopAddress = 0;
    bool ScanCheckSum = false;
    TStr2D* DeviceTable = nullptr;
    int SelectedRow = 1;

    // Handlers
    void FormCreate();
    void FormShow();
    void FormCanResize(int& NewWidth, int& NewHeight);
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
    void AddDeviceRow(const std::string& Name);
    void ShowError(const QString& Text, const QString& Detail = {});

    // Bus scan
    void ScanTick();
    bool SendProbe(bool Advance);
    void AcceptProbeReply(const std::string& Received);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void CreateToolBar();
    void CreateDeviceGrid();
    QToolButton* AddSpeedButton(const char* name, const QString& caption, bool visible,
                                void (TAKV4872::*handler)());
    // Width and height that the window frame adds to the client area (0 before it is decorated).
    QSize FrameExtra() const;
    // Applies the resize rule to the current outer size; once the window manager has put its
    // frame around the window, the design size and the limits become outer sizes as well.
    void ApplyResizeRule(QSize clientSize);
    bool FirstShowDone = false;
    QSize KnownFrame;
};

extern TAKV4872* AKV4872;
