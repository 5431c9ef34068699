#include "terminal/Terminal.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

#include "components/FormFont.h"
#include "components/MenuAction.h"
#include "components/MessageBox.h"
#include "components/RoundTripChart.h"
#include "components/SaveFileDialog.h"
#include "components/StepTimer.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"
#include "terminal/CommandLength.h"
#include "terminal/Exchange.h"
#include "terminal/LinkStatisticsPanel.h"
#include "terminal/PortRecovery.h"
#include "terminal/TerminalText.h"

TATerminal* ATerminal = nullptr;

namespace {

const char* const DisplayFontName = "Courier New";
constexpr int DisplayFontPixels = 16;

// The command line takes only characters that are one byte on the line and can be typed:
// Latin-1 without control characters. A pasted CR would otherwise end the frame early and send
// what follows it as a second command. A line copied with its line break pastes as the line.
class CommandLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override {
        while (input.endsWith(QChar('\n')) || input.endsWith(QChar('\r'))) input.chop(1);
        position = std::min<int>(position, static_cast<int>(input.size()));
        for (QChar c : input) {
            const char16_t code = c.unicode();
            if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0xFF) return Invalid;
        }
        return Acceptable;
    }
};

QFont DisplayFont() {
    QFont font(DisplayFontName);
    font.setPixelSize(DisplayFontPixels);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void PaintBlackAndLime(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    widget->setPalette(palette);
}

QFrame* CreatePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

QPushButton* CreateButton(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setGeometry(place);
    return button;
}

}  // namespace

TATerminal::TATerminal(QWidget* parent) : QDialog(parent) {
    setObjectName("ATerminal");
    setWindowTitle("Terminal");
    setFont(FormFont());
    // Maximise and resize are offered so that a long log can be read; FormCanResize keeps the
    // controls in step and the floor at 400 pixels.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    CreateControls();
    resize(430, 370 + LinkStatisticsPanel::PanelHeight);

    // The form's own component is a placeholder: AttachPort hands over the main window's port
    // before every opening, so this one is never opened.
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    ComDrv1->SetPortName("COM1");
    ComDrv1->SetParity(ptNONE);
    ComDrv1->SetFlow(fcNONE);

    Exchange = new TExchange(this);
    Exchange->AttachPort(ComDrv1);
    connect(Exchange, &TExchange::Ended, this, &TATerminal::ExchangeEnded);
    PortRecovery = new TPortRecovery(this);
    connect(PortRecovery, &TPortRecovery::Reopened, this, &TATerminal::PortBack);
    connect(PortRecovery, &TPortRecovery::Refused, this, [this](const std::string& problem) {
        ShowNotice(ComDrv1->PortName() + " is back but does not open: " + problem);
    });
}

TATerminal::~TATerminal() = default;

void TATerminal::CreateControls() {
    Panel1 = CreatePanel(this, "Panel1");
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName("Command line");
    Edit1->setGeometry(10, 16, 370, 26);
    Edit1->setFont(DisplayFont());
    PaintBlackAndLime(Edit1);
    Edit1->setValidator(new CommandLineValidator(Edit1));
    Edit1->setMaxLength(static_cast<int>(MaxCommandLength));
    // Typing or pasting past the limit is refused by the line; the user is told why, there.
    connect(Edit1, &QLineEdit::inputRejected, this, [this] {
        if (Edit1->text().size() < Edit1->maxLength()) return;
        QToolTip::showText(Edit1->mapToGlobal(QPoint(0, Edit1->height())),
                           QString::fromLatin1(CommandTooLongText()), Edit1);
    });
    Edit1->installEventFilter(this);

    Panel3 = CreatePanel(this, "Panel3");
    Button2 = CreateButton(Panel3, "Button2", "Continue Send", QRect(100, 12, 89, 25));
    Button3 = CreateButton(Panel3, "Button3", "Clear", QRect(208, 12, 53, 25));
    CheckSum_CheckBox = new QCheckBox("Check Sum", Panel3);
    CheckSum_CheckBox->setObjectName("CheckSum_CheckBox");
    CheckSum_CheckBox->setAccessibleName("Check Sum");
    CheckSum_CheckBox->setGeometry(281, 15, 97, 17);
    CheckSum_CheckBox->setVisible(ShowCheckSumOption);

    Panel2 = CreatePanel(this, "Panel2");

    // "Send" sits on the form over Panel3, and the log on the form over Panel2.
    Button1 = CreateButton(this, "Button1", "Send", QRect(24, 64, 53, 25));
    Button1->setDefault(true);  // Enter in the command line sends

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setAccessibleName("Log");
    RichEdit1->setGeometry(14, 108, 400, 250);
    RichEdit1->setReadOnly(true);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that only grows: no undo stack to feed; the oldest lines go as the window's store
    // lets them go, so that a night of sending stays quick.
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setMaximumBlockCount(static_cast<int>(LineStore::KeptLines));
    RichEdit1->setFont(DisplayFont());
    PaintBlackAndLime(RichEdit1);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = CreateLogMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(RichEdit1->viewport()->mapToGlobal(at));
    });

    StatsPanel = new LinkStatisticsPanel(this);
    StatsPanel->setGeometry(14, 364, 400, LinkStatisticsPanel::PanelHeight);
    // The row of buttons is full at the window's smallest width: the switch sits under the log.
    Hex_CheckBox = new QCheckBox("Hex", StatsPanel);
    Hex_CheckBox->setObjectName("Hex_CheckBox");
    Hex_CheckBox->setAccessibleName("Show bytes in hex");
    Hex_CheckBox->resize(46, 17);
    StatsPanel->PlaceAtEndOfMarkRow(Hex_CheckBox);

    Button1->raise();
    RichEdit1->raise();
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, CheckSum_CheckBox);
    setTabOrder(CheckSum_CheckBox, Hex_CheckBox);
    setTabOrder(Hex_CheckBox, RichEdit1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which over a run shows on the line.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setSingleShot(true);

    connect(Button1, &QPushButton::clicked, this, &TATerminal::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TATerminal::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TATerminal::Button3Click);
    connect(Timer1, &QTimer::timeout, this, &TATerminal::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TATerminal::Timer2Timer);
    connect(Hex_CheckBox, &QCheckBox::toggled, this, &TATerminal::ShowHexChanged);
    LayOutPanels();
}

void TATerminal::AttachPort(TComDrvA* Port) {
    disconnect(portLostConnection_);
    ComDrv1 = Port;
    Exchange->AttachPort(Port);
    // Queued: the port reports the loss from inside its poll, and the message box must not
    // run a modal loop there.
    if (Port)
        portLostConnection_ = connect(Port, &TComDrvA::DeviceLost, this, &TATerminal::PortLost,
                                      Qt::QueuedConnection);
}

void TATerminal::UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay) {
    Exchange->UseTicks(ticks);
    timeOfDay_ = &timeOfDay;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TATerminal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from the task bar is not an opening.
    if (!event->spontaneous()) FormShow();
    UpdateMinimumSize();
}

void TATerminal::FormShow() {
    ContinuousSend = false;
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    Button2->setText("Continue Send");
    Button2->setAccessibleName("Continue Send");
    Button3->setEnabled(true);
    CheckSum_CheckBox->setChecked(false);
    CheckSum_CheckBox->setVisible(ShowCheckSumOption);
    Timer1->stop();
    Timer2->stop();
    SendRequest = false;
    AwaitingReply = false;
    Exchange->Abandon();
    Edit1->clear();
    history_.Rewind();
    Button3Click();
    PortRecovery->Stop();
    if (!ComDrv1->Connect()) {
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        // An adapter that is not there now may be plugged in while the window is open, and a
        // server may take connections again.
        if (TPortRecovery::Away(ComDrv1->LastErrorKind())) PortRecovery->Wait(*ComDrv1);
        // No blank before "open error!!" here, unlike the main window's message.
        ShowOpenError(this, *ComDrv1, QString::fromLatin1(ComDrv1->PortName()) + "open error!!");
        PortRecovery->TryAgain();
    }
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    Edit1->setFocus();
}

void TATerminal::done(int result) {
    if (isVisible()) FormClose();
    QDialog::done(result);
}

void TATerminal::FormClose() {
    ContinuousSend = false;
    Button1->setEnabled(true);
    Button2->setText("Continue Send");
    Button2->setAccessibleName("Continue Send");
    Timer1->stop();
    Timer2->stop();
    CheckSum_CheckBox->setEnabled(true);
    SendRequest = false;
    AwaitingReply = false;
    Exchange->Abandon();
    PortRecovery->Stop();
    ComDrv1->Disconnect();
    StopLogFile();
}

void TATerminal::PortLost() {
    if (!isVisible()) return;
    // The command that was out ends first (its line says the port went away), then the loss.
    if (AwaitingReply && !Exchange->Awaiting()) Timer2Timer();
    // A repeated send waits for the port, and goes on when it is back; "Stop" ends the wait.
    SendRequest = false;
    Timer1->stop();
    Button1->setEnabled(false);
    Button2->setEnabled(ContinuousSend);
    record_.PortLost();
    StatsPanel->ShowStatistics(record_.Statistics());
    ShowNotice(DisconnectedText(*ComDrv1).toStdString() + " " + ComDrv1->LastErrorText());
    // Waiting starts before the message, so that an adapter plugged in again while it is shown
    // is heard.
    PortRecovery->Wait(*ComDrv1);
    ShowError(DisconnectedText(*ComDrv1), OpenErrorDetail(*ComDrv1));
    PortRecovery->TryAgain();
}

void TATerminal::PortBack() {
    if (!isVisible()) return;
    // The box told of the loss, which holds no more.
    CloseMessage(this);
    Button1->setEnabled(!ContinuousSend);
    Button2->setEnabled(true);
    ShowNotice(ComDrv1->PortName() + " is back and open again.");
    if (ContinuousSend) RestartRepeat();
}

void TATerminal::ShowError(const QString& Text, const QString& Detail) {
    ShowMessage(this, MessageKind::Error, Text, Detail);
}

// ---------------------------------------------------------------------------------------------
// Size

void TATerminal::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOutPanels();
    // The first layout, when the window is first shown, is the designed one; the rule applies
    // to every change after it.
    if (!event->oldSize().isValid()) return;
    const QSize frameExtra = frameGeometry().size() - size();
    int width = event->size().width() + frameExtra.width();
    int height = event->size().height() + frameExtra.height();
    FormCanResize(width, height);
}

void TATerminal::FormCanResize(int& NewWidth, int& NewHeight) {
    NewWidth = std::max(NewWidth, MinimumOuterSize);
    NewHeight = std::max(NewHeight, MinimumOuterSize);
    Edit1->resize(NewWidth - 30, Edit1->height());
    RichEdit1->resize(NewWidth - 30, NewHeight - 150 - LinkStatisticsPanel::PanelHeight);
    StatsPanel->setGeometry(RichEdit1->x(), RichEdit1->geometry().bottom() + 7, RichEdit1->width(),
                            LinkStatisticsPanel::PanelHeight);
}

void TATerminal::LayOutPanels() {
    Panel1->setGeometry(0, 0, width(), 53);
    Panel3->setGeometry(0, 53, width(), 48);
    Panel2->setGeometry(0, 101, width(), std::max(0, height() - 101));
}

void TATerminal::UpdateMinimumSize() {
    // The floor is on the outer size; the window system knows the frame only once shown.
    const QSize frameExtra = frameGeometry().size() - size();
    setMinimumSize(std::max(0, MinimumOuterSize - frameExtra.width()),
                   std::max(0, MinimumOuterSize - frameExtra.height()));
}

// ---------------------------------------------------------------------------------------------
// Buttons and timers

void TATerminal::Button1Click() {
    SendRequest = true;
    RequestStep(*Timer2);
    // The command stays for Enter to send again, selected so that typing puts a new one in
    // its place rather than after it.
    Edit1->setFocus();
    Edit1->selectAll();
}

void TATerminal::Button2Click() {
    if (!ContinuousSend) {
        ContinuousSend = true;
        Button1->setEnabled(false);
        Button2->setText("Stop");
        Button2->setAccessibleName("Stop");
        RestartRepeat();
        CheckSum_CheckBox->setEnabled(false);
    } else {
        // A request Timer1 has already raised still goes out after the awaited reply.
        StopRepeatedSend();
        // Stopped while waiting for the port: nothing more to wait for.
        Button1->setEnabled(ComDrv1->Connected());
        Button2->setEnabled(ComDrv1->Connected());
    }
}

void TATerminal::StopRepeatedSend() {
    ContinuousSend = false;
    Button2->setText("Continue Send");
    Button2->setAccessibleName("Continue Send");
    Timer1->stop();
    CheckSum_CheckBox->setEnabled(true);
}

void TATerminal::Button3Click() {
    RichEdit1->clear();
    lines_.Clear();
    record_.ClearStatistics();
    StatsPanel->ShowStatistics(record_.Statistics());
    StatsPanel->Chart()->Clear();
}

void TATerminal::Timer1Timer() {
    if (!ContinuousSend) return;
    SendRequest = true;
    repeatHeldByReply_ = AwaitingReply;
    RequestStep(*Timer2);
}

void TATerminal::RestartRepeat() {
    repeatDeadline_ = QDeadlineTimer(RepeatInterval, Qt::PreciseTimer);
    Timer1->start(RepeatInterval);
}

void TATerminal::ScheduleNextRepeat() {
    // On the schedule, so that small delays of a step do not add up over a night; after a
    // reply that took longer than the interval (or a stall of the whole program), the interval
    // from this command.
    if (repeatHeldByReply_) repeatDeadline_ = QDeadlineTimer(0, Qt::PreciseTimer);
    repeatDeadline_ += RepeatInterval;
    if (repeatDeadline_.hasExpired())
        repeatDeadline_ = QDeadlineTimer(RepeatInterval, Qt::PreciseTimer);
    Timer1->start(static_cast<int>(repeatDeadline_.remainingTime()));
}

void TATerminal::ExchangeEnded() {
    if (AwaitingReply && isVisible()) RequestStep(*Timer2);
}

void TATerminal::Timer2Timer() {
    // The log's font is restored should anything have changed it. (Qt fonts carry no character
    // set; the log shows bytes as Latin-1.)
    if (RichEdit1->font().family() != DisplayFontName) RichEdit1->setFont(DisplayFont());

    if (AwaitingReply) {
        if (!Exchange->Awaiting()) {
            AwaitingReply = false;
            ShowReply();
            // A port that holds every command back would hold the next one back too, and each
            // try keeps the window waiting for the write's time limit: sending stops.
            if (Exchange->End() == TExchange::TEnd::NotSent && ContinuousSend) {
                SendRequest = false;
                StopRepeatedSend();
                Button1->setEnabled(true);
            }
        }
    } else if (SendRequest) {
        SendRequest = false;
        AwaitingReply = true;
        const std::string typed = Edit1->text().toLatin1().toStdString();
        const std::string text = typed.empty() ? "(null)" : typed;
        // The line's time is the moment the send starts, as the round trip's is.
        SentAt = timeOfDay_->Now();
        SendLine(text);
        if (ContinuousSend) ScheduleNextRepeat();
        ShowSent(SentAt, text);
        history_.Add(typed);
    }
    // A request made while the reply was awaited goes out now that it has been shown.
    if (!AwaitingReply && SendRequest) RequestStep(*Timer2);
}

// ---------------------------------------------------------------------------------------------
// One exchange

void TATerminal::SendLine(const std::string& Text) {
    Exchange->Send(Text, CheckSum_CheckBox->isChecked());
}

std::string TATerminal::SendStamp() {
    return SendStampText(timeOfDay_->Now());
}

std::string TATerminal::ReplyStamp() {
    return ReplyStampText(TimeOfDayLater(SentAt, Exchange->RoundTripMs()), Exchange->RoundTripMs());
}

// ---------------------------------------------------------------------------------------------
// The log

void TATerminal::AddLine(const std::string& Text) {
    RichEdit1->appendPlainText(QString::fromLatin1(Printable(Text)));
    if (RichEdit1->textCursor().hasSelection()) {
        // The user is selecting text to copy: keep the selection, only bring the newest line
        // into view.
        QScrollBar* bar = RichEdit1->verticalScrollBar();
        bar->setValue(bar->maximum());
        return;
    }
    // The caret to the start of the newest line, which comes into view from its start: a line
    // wider than the log never scrolls the time column out of sight.
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    RichEdit1->setTextCursor(cursor);
    RichEdit1->ensureCursorVisible();
    RichEdit1->horizontalScrollBar()->setValue(0);
}

QMenu* TATerminal::CreateLogMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("LogMenu");
    QPlainTextEdit* log = RichEdit1;
    QAction* copy = AfterMenuCloses(menu->addAction("&Copy"), log, [log] { log->copy(); });
    copy->setObjectName("CopyAction");
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(RichEdit1->textCursor().hasSelection());
    QAction* selectAll =
        AfterMenuCloses(menu->addAction("Select &All"), log, [log] { log->selectAll(); });
    selectAll->setObjectName("SelectAllAction");
    selectAll->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction* save =
        AfterMenuCloses(menu->addAction("&Save Log As..."), this, [this] { SaveLogAs(); });
    save->setObjectName("SaveLogAction");
    AddLogFileAction(menu);
    return menu;
}

void TATerminal::SaveLogAs() {
    const QString path = AskSaveFileName(this, "Save Log", "terminal.txt",
                                         "Text files (*.txt);;All files (*)", "txt");
    if (!path.isEmpty()) SaveLog(path);
}

bool TATerminal::SaveLog(const QString& path) {
    QSaveFile file(path);
    QByteArray text = RichEdit1->toPlainText().toLatin1();
    if (!text.isEmpty()) text += '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text) != text.size() ||
        !file.commit()) {
        ShowError("The log could not be saved to " + path, file.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Recall of earlier command lines

bool TATerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                RecallCommand(key->key() == Qt::Key_Up);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TATerminal::RecallCommand(bool older) {
    std::string line;
    const bool found = older ? history_.Older(Edit1->text().toLatin1().toStdString(), line)
                             : history_.Newer(line);
    if (found) Edit1->setText(QString::fromLatin1(line));
}
