#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/TickCount.h"
#include "platform/TimeOfDay.h"
#include "terminal/CommandHistory.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class SerialPortWatcher;
class TComDrvA;

// The terminal: the user types a raw command line and sends it once or every half second; each
// command and its reply go to the log with the time of day and the round-trip time. The window
// adds nothing to the command but the optional checksum and the CR. It uses the main window's
// port, handed over by AttachPort before each opening, and keeps it open only while shown.
// When the port's adapter goes away and comes back while the window is open, the port opens
// again and the log says so; on Windows, where nothing reports adapters yet, only if it is back
// by the time the message box about its loss is closed.
class TATerminal : public QDialog {
    Q_OBJECT
public:
    explicit TATerminal(QWidget* parent = nullptr);
    ~TATerminal() override;

    static constexpr int RepeatInterval = 500;  // ms, Timer1
    static constexpr int MinimumOuterSize = 400;

    // Controls
    QFrame* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // the command line
    QFrame* Panel3 = nullptr;
    QPushButton* Button1 = nullptr;  // "Send"
    QPushButton* Button2 = nullptr;  // "Continue Send" / "Stop"
    QPushButton* Button3 = nullptr;  // "Clear"
    QCheckBox* CheckSum_CheckBox = nullptr;
    QFrame* Panel2 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;  // the log
    QTimer* Timer1 = nullptr;  // the repeated send, only while it runs
    QTimer* Timer2 = nullptr;  // single-shot: the next step, while a command is due or awaited
    TComDrvA* ComDrv1 = nullptr;

    // State
    bool SendRequest = false;
    bool AwaitingReply = false;
    bool ContinuousSend = false;
    bool ShowCheckSumOption = false;
    std::int32_t SeenRxCount = 0;
    Tick SendTick = 0;
    Tick LastRxTick = 0;

    // Operations
    void AttachPort(TComDrvA* Port);
    void FormShow();
    void FormClose();
    void FormCanResize(int& NewWidth, int& NewHeight);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    void Timer2Timer();
    void ShowError(const QString& Text, const QString& Detail = {});
    void SendLine(const std::string& Text);
    std::string TakeReply();
    std::string SendStamp();
    std::string ReplyStamp();
    void MarkRx();
    void AddLine(const std::string& Text);

    // The clocks of the stamps; tests set fakes. Both must outlive the window or be replaced.
    void UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay);

    // The log's context menu (Copy, Select All, Save Log...); the caller owns the menu.
    QMenu* CreateLogMenu();
    // Writes every line of the log to a text file; tells the user and returns false on failure.
    bool SaveLog(const QString& path);
    // Asks for a file name, then SaveLog.
    void SaveLogAs();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void done(int result) override;

private:
    void CreateControls();
    void LayOutPanels();
    void UpdateMinimumSize();
    void PortLost();
    // Ports came or went while the adapter is away, or it is time to ask the server again: the
    // port tries its adapter or server again.
    void PortMayBeBack();
    // The port's attempt to open again has ended.
    void PortBack(bool opened);
    bool WaitingForPort() const;
    void StopWaitingForPort();
    // The port has news of the awaited reply (bytes, or its end): the step looks at once.
    void PortActivity();
    void RecallCommand(bool older);

    TickSource* ticks_ = &SystemTicks();
    TimeOfDaySource* timeOfDay_ = &LocalTimeOfDay();
    CommandHistory history_;
    // Only while the window is open and its adapter away.
    std::unique_ptr<SerialPortWatcher> portWatcher_;
    // Only while the window is open and the server of its network port away.
    QTimer serverRetry_;
    static constexpr int ServerRetryInterval = 1000;  // ms
    // Why the adapter, back, did not open last time; each reason is logged once.
    std::string backProblem_;
    QMetaObject::Connection portLostConnection_;
    QMetaObject::Connection portReceivedConnection_;
    QMetaObject::Connection portReplyEndedConnection_;
    QMetaObject::Connection portOpenedConnection_;
};

extern TATerminal* ATerminal;
