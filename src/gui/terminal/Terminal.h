#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QMetaObject>
#include <QTimer>

#include <string>

#include "platform/TickCount.h"
#include "platform/TimeOfDay.h"
#include "terminal/CommandHistory.h"
#include "terminal/LineStore.h"
#include "terminal/TerminalRecord.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class LinkStatisticsPanel;
class TComDrvA;
class TExchange;
class TPortRecovery;

// The terminal: the user types a raw command line and sends it once or every half second; each
// command and its reply go to the log with the time of day and the round-trip time. The window
// adds nothing to the command but the optional checksum and the CR. It uses the main window's
// port, handed over by AttachPort before each opening, and keeps it open only while shown.
// When the port's adapter is away while the window is open (it went, or was not there at the
// opening) and comes back, the port opens again, the log says so and a repeated send that was
// running goes on; on Windows, where nothing reports adapters yet, only if it is back by the
// time the message box about its loss is closed.
// For long sessions: every line can go to a log file as it is shown, the log can show the
// bytes in hex, and a strip under the log sums up how the link did, with a chart of the recent
// round trips. The window keeps the most recent LineStore::KeptLines lines.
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
    QCheckBox* Hex_CheckBox = nullptr;  // the log shows each line's bytes in hex
    QFrame* Panel2 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;  // the log
    LinkStatisticsPanel* StatsPanel = nullptr;  // under the log
    // The repeated send: single-shot and precise, started as each command of it goes out, so
    // that commands leave 500 ms apart as measured on the line (or right after a slower reply).
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;  // single-shot: the next step, while a command is due or awaited
    TComDrvA* ComDrv1 = nullptr;
    // The command out and its reply, with the round trip.
    TExchange* Exchange = nullptr;
    // Opens the port again once its adapter is back.
    TPortRecovery* PortRecovery = nullptr;

    // State
    bool SendRequest = false;
    bool AwaitingReply = false;
    bool ContinuousSend = false;
    bool ShowCheckSumOption = false;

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
    std::string SendStamp();
    // The reply's stamp: the time it came (the command's time plus the round trip) and the
    // round trip.
    std::string ReplyStamp();
    // When the last command's send started.
    TimeOfDay SentAt;
    void AddLine(const std::string& Text);

    // The clocks of the stamps; tests set fakes. Both must outlive the window or be replaced.
    void UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay);

    // The log's context menu (Copy, Select All, Save Log...); the caller owns the menu.
    QMenu* CreateLogMenu();
    // Writes every line of the log, as shown, to a text file; tells the user and returns false
    // on failure.
    bool SaveLog(const QString& path);
    // Asks for a file name, then SaveLog.
    void SaveLogAs();

    // A line of the log: kept, shown, written to the log file and counted. AddLine only draws.
    void ShowLine(TerminalLine line);
    void ShowNotice(const std::string& text);
    // Every line from now on goes to the file as it is shown (CSV when its name ends in .csv),
    // until StopLogFile or the window closes; tells the user and returns false when the file
    // cannot be made.
    bool StartLogFile(const QString& path);
    void StopLogFile();
    // Asks for a file name, then StartLogFile.
    void LogToFileAs();
    const LineStore& Lines() const { return lines_; }
    const TerminalRecord& Record() const { return record_; }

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
    void PortBack();
    void StopRepeatedSend();
    // The awaited exchange has ended: the step shows it at once.
    void ExchangeEnded();
    void RecallCommand(bool older);
    // The log again from the kept lines, as text or as hex.
    void ShowHexChanged();
    void ShowSent(const TimeOfDay& time, const std::string& text);
    void ShowReply();
    void AddLogFileAction(QMenu* menu);
    // The repeated send: the first command an interval from now; then each an interval after
    // the one before.
    void RestartRepeat();
    void ScheduleNextRepeat();

    LineStore lines_;
    TerminalRecord record_;
    // When the next command of the repeated send is due, and whether the request for the one
    // going out now had to wait for a reply.
    QDeadlineTimer repeatDeadline_;
    bool repeatHeldByReply_ = false;
    TimeOfDaySource* timeOfDay_ = &LocalTimeOfDay();
    CommandHistory history_;
    QMetaObject::Connection portLostConnection_;
};

extern TATerminal* ATerminal;
