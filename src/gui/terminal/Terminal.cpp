#include "terminal/Terminal.h"

#include <QCheckBox>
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
#include <QValidator>

#include <algorithm>

#include "components/FormFont.h"
#include "components/MessageBox.h"
#include "components/SaveFileDialog.h"
#include "components/StepTimer.h"
#include "platform/NetworkPortName.h"
#include "ports/SerialPortWatcher.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/OpenError.h"
#include "serial/OpenErrorBox.h"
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
    resize(430, 370);

    // The form's own component is a placeholder: AttachPort hands over the main window's port
    // before every opening, so this one is never opened.
    ComDrv1 = new TComDrvA(this);
    ComDrv1->setObjectName("ComDrv1");
    ComDrv1->SetPortName("COM1");
    ComDrv1->SetParity(ptNONE);
    ComDrv1->SetFlow(fcNONE);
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
    // A log that only grows: no undo stack to feed, and no limit on the lines it keeps.
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setMaximumBlockCount(0);
    RichEdit1->setFont(DisplayFont());
    PaintBlackAndLime(RichEdit1);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = CreateLogMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(RichEdit1->viewport()->mapToGlobal(at));
    });

    Button1->raise();
    RichEdit1->raise();
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, CheckSum_CheckBox);
    setTabOrder(CheckSum_CheckBox, RichEdit1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(RepeatInterval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setSingleShot(true);

    connect(Button1, &QPushButton::clicked, this, &TATerminal::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TATerminal::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TATerminal::Button3Click);
    connect(Timer1, &QTimer::timeout, this, &TATerminal::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TATerminal::Timer2Timer);
    serverRetry_.setInterval(ServerRetryInterval);
    connect(&serverRetry_, &QTimer::timeout, this, &TATerminal::PortMayBeBack);
    LayOutPanels();
}

void TATerminal::AttachPort(TComDrvA* Port) {
    disconnect(portLostConnection_);
    disconnect(portReceivedConnection_);
    disconnect(portReplyEndedConnection_);
    disconnect(portOpenedConnection_);
    ComDrv1 = Port;
    if (Port) {
        portReceivedConnection_ = connect(Port, &TComDrvA::Received, this, &TATerminal::PortActivity);
        portReplyEndedConnection_ = connect(Port, &TComDrvA::ReplyEnded, this, &TATerminal::PortActivity);
    }
    // Queued: the port reports the loss from inside its poll, and the message box must not
    // run a modal loop there.
    if (Port)
        portLostConnection_ = connect(Port, &TComDrvA::DeviceLost, this, &TATerminal::PortLost,
                                      Qt::QueuedConnection);
    if (Port)
        portOpenedConnection_ = connect(Port, &TComDrvA::ConnectEnded, this, &TATerminal::PortBack);
}

void TATerminal::UseClocks(TickSource& ticks, TimeOfDaySource& timeOfDay) {
    ticks_ = &ticks;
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
    Edit1->clear();
    history_.Rewind();
    RichEdit1->clear();
    StopWaitingForPort();
    if (!ComDrv1->Connect()) {
        // No blank before "open error!!" here, unlike the main window's message.
        ShowOpenError(this, *ComDrv1, QString::fromLatin1(ComDrv1->PortName()) + "open error!!");
        Button1->setEnabled(false);
        Button2->setEnabled(false);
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
    StopWaitingForPort();
    ComDrv1->Disconnect();
}

void TATerminal::PortLost() {
    if (!isVisible()) return;
    ContinuousSend = false;
    SendRequest = false;
    Timer1->stop();
    Button2->setText("Continue Send");
    Button2->setAccessibleName("Continue Send");
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    CheckSum_CheckBox->setEnabled(true);
    // Waiting starts before the message, so that an adapter plugged in again while it is shown
    // is heard. A server on the network says nothing when it takes connections again: it is
    // asked now and then.
    if (IsNetworkPortName(ComDrv1->DevicePath())) {
        serverRetry_.start();
    } else {
        portWatcher_ = std::make_unique<SerialPortWatcher>();
        connect(portWatcher_.get(), &SerialPortWatcher::PortsChanged, this,
                &TATerminal::PortMayBeBack);
    }
    ShowError(DisconnectedText(*ComDrv1), OpenErrorDetail(*ComDrv1));
    // It may have come back before there was anything to hear it.
    if (WaitingForPort()) PortMayBeBack();
}

bool TATerminal::WaitingForPort() const {
    return portWatcher_ || serverRetry_.isActive();
}

void TATerminal::PortMayBeBack() {
    if (!isVisible() || ComDrv1->Connected() || ComDrv1->ConnectPending()) return;
    switch (ComDrv1->BeginConnect()) {
        case TComDrvA::TConnecting::Open:
            PortBack(true);
            break;
        case TComDrvA::TConnecting::Failed:
            PortBack(false);
            break;
        case TComDrvA::TConnecting::Opening:
            break;  // ConnectEnded tells
    }
}

void TATerminal::PortBack(bool opened) {
    if (!WaitingForPort()) return;
    const std::string port = ComDrv1->PortName();
    if (!opened) {
        // Still away (a server that refuses, does not answer or drops the connection at once
        // counts as away): nothing to say. Back but not to be had (in use, no permission, a
        // setting refused): said once, and the next change tries again.
        const std::string problem = ComDrv1->LastErrorText();
        const CommError kind = ComDrv1->LastErrorKind();
        const bool away = kind == CommError::NotFound || kind == CommError::Timeout ||
                          kind == CommError::DeviceLost;
        if (!away && problem != backProblem_) {
            backProblem_ = problem;
            AddLine(NoticeText(timeOfDay_->Now(), port + " is back but does not open: " + problem));
        }
        return;
    }
    StopWaitingForPort();
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    AddLine(NoticeText(timeOfDay_->Now(), port + " is back and open again."));
}

void TATerminal::StopWaitingForPort() {
    // Often from the watcher's own signal, so it goes later.
    if (portWatcher_) portWatcher_.release()->deleteLater();
    serverRetry_.stop();
    if (ComDrv1) ComDrv1->CancelConnect();
    backProblem_.clear();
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
    RichEdit1->resize(NewWidth - 30, NewHeight - 150);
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
}

void TATerminal::Button2Click() {
    if (!ContinuousSend) {
        ContinuousSend = true;
        Button1->setEnabled(false);
        Button2->setText("Stop");
        Button2->setAccessibleName("Stop");
        Timer1->start();
        CheckSum_CheckBox->setEnabled(false);
    } else {
        // A request Timer1 has already raised still goes out after the awaited reply.
        ContinuousSend = false;
        Button1->setEnabled(true);
        Button2->setText("Continue Send");
        Button2->setAccessibleName("Continue Send");
        Timer1->stop();
        CheckSum_CheckBox->setEnabled(true);
    }
}

void TATerminal::Button3Click() { RichEdit1->clear(); }

void TATerminal::Timer1Timer() {
    if (!ContinuousSend) return;
    SendRequest = true;
    RequestStep(*Timer2);
}

void TATerminal::PortActivity() {
    if (AwaitingReply && isVisible()) RequestStep(*Timer2);
}

void TATerminal::Timer2Timer() {
    // The log's font is restored should anything have changed it. (Qt fonts carry no character
    // set; the log shows bytes as Latin-1.)
    if (RichEdit1->font().family() != DisplayFontName) RichEdit1->setFont(DisplayFont());

    if (AwaitingReply) {
        if (ComDrv1->ReplyDone()) {
            AwaitingReply = false;
            const std::string reply = TakeReply();
            AddLine(ReplyStamp() + reply);
        } else if (!ComDrv1->Busy()) {
            AwaitingReply = false;
            // A port that went away ends the request as a time-out does; the line tells which.
            const QString outcome =
                ComDrv1->Connected() ? QStringLiteral("Timeout!") : DisconnectedText(*ComDrv1);
            AddLine(ReplyStamp() + outcome.toStdString());
        } else {
            const int received = ComDrv1->CountRx();
            if (received > 0 && received != SeenRxCount) {
                SeenRxCount = received;
                MarkRx();
            }
        }
    } else if (SendRequest) {
        SendRequest = false;
        AwaitingReply = true;
        const std::string typed = Edit1->text().toLatin1().toStdString();
        const std::string text = typed.empty() ? "(null)" : typed;
        SendLine(text);
        AddLine(SendStamp() + text);
        history_.Add(typed);
    }
    // A request made while the reply was awaited goes out now that it has been shown.
    if (!AwaitingReply && SendRequest) RequestStep(*Timer2);
}

// ---------------------------------------------------------------------------------------------
// One exchange

void TATerminal::SendLine(const std::string& Text) {
    std::string leftover;
    ComDrv1->ReadString(leftover);
    // Bytes of earlier traffic that the port has not collected yet (a reply that came just
    // after its time-out) go too; they would otherwise be shown as the reply to this command.
    ComDrv1->FlushBuffers(true, false);
    ComDrv1->SendString(BuildFrame(Text, CheckSum_CheckBox->isChecked()));
    SeenRxCount = 0;
}

std::string TATerminal::TakeReply() {
    std::string received;
    ComDrv1->ReadString(received);
    return ParseReplyForDisplay(received, CheckSum_CheckBox->isChecked());
}

std::string TATerminal::SendStamp() {
    SendTick = ticks_->Now();
    LastRxTick = SendTick;
    return SendStampText(timeOfDay_->Now());
}

std::string TATerminal::ReplyStamp() {
    if (LastRxTick == SendTick) LastRxTick = ticks_->Now();
    // Unsigned 32-bit difference: the true elapsed time modulo 2^32, also across a wrap of the
    // tick counter; 0 when the counter did not advance.
    const std::uint32_t elapsed = LastRxTick - SendTick;
    return ReplyStampText(timeOfDay_->Now(), elapsed);
}

void TATerminal::MarkRx() { LastRxTick = ticks_->Now(); }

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
    // Back to the left edge, then the caret to the end of the text: the newest line is in view
    // from its start, or up to its end when it is wider than the log.
    RichEdit1->horizontalScrollBar()->setValue(0);
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::End);
    RichEdit1->setTextCursor(cursor);
    RichEdit1->ensureCursorVisible();
}

QMenu* TATerminal::CreateLogMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("LogMenu");
    QAction* copy = menu->addAction("&Copy", RichEdit1, &QPlainTextEdit::copy);
    copy->setObjectName("CopyAction");
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(RichEdit1->textCursor().hasSelection());
    QAction* selectAll = menu->addAction("Select &All", RichEdit1, &QPlainTextEdit::selectAll);
    selectAll->setObjectName("SelectAllAction");
    selectAll->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction* save = menu->addAction("&Save Log As...", this, &TATerminal::SaveLogAs);
    save->setObjectName("SaveLogAction");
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
