#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/KV4872_F1.h"
#include "components/MessageBox.h"
#include "components/RoundTripChart.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeCommDevice.h"
#include "support/SeenMessages.h"
#include "support/SimProcess.h"
#include "terminal/LinkStatisticsPanel.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalText.h"

namespace {

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

QStringList LogLines(const TATerminal& terminal) {
    const QString text = terminal.RichEdit1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The round-trip time of a reply line ("h:m:s   <n>ms   -->reply"), or -1.
long long ElapsedOf(const QString& replyLine) {
    static const QRegularExpression pattern(R"(^\d{1,2}:\d{1,2}:\d{1,2} +(\d+)ms +-->)");
    const auto match = pattern.match(replyLine);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// ---------------------------------------------------------------------------------------------
// The terminal on a fake device and fake clocks: its steps are driven by hand, so stamps,
// round-trip times and tick wrap-around are exact.

class TerminalOnFakePort : public testing::Test {
protected:
    TerminalOnFakePort() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        port = std::make_unique<TComDrvA>(nullptr, std::move(owned), ticks,
                                          [this](const std::string&) -> std::optional<std::string> {
                                              if (!portExists) return std::nullopt;
                                              return "/dev/fake";
                                          });
        port->SetPortName("COM7");
        terminal.UseClocks(ticks, timeOfDay);
        terminal.AttachPort(port.get());
        terminal.ShowCheckSumOption = true;
    }

    void Open() {
        terminal.show();
        // The steps below are driven by hand.
        terminal.Timer2->stop();
    }

    // Types the command, clicks "Send" and runs the step that sends it; the queue drains.
    void SendCommand(const QString& command) {
        terminal.Edit1->setText(command);
        terminal.Button1->click();
        terminal.Timer2Timer();
        device->DrainAll();
        port->PollTick();
    }

    // Bytes arrive `afterMs` later; the port and the terminal each take one step.
    void Arrive(Tick afterMs, const std::string& bytes) {
        ticks.Advance(afterMs);
        device->Arrive(bytes);
        port->PollTick();
        terminal.Timer2Timer();
    }

    // Time passes until the port ends the request; the terminal then shows the reply line.
    void EndRequest(Tick afterMs) {
        ticks.Advance(afterMs);
        port->PollTick();
        ASSERT_FALSE(port->Busy());
        terminal.Timer2Timer();
    }

    SeenMessages messages;
    FakeTicks ticks{1000};
    FakeTimeOfDay timeOfDay{{14, 7, 9}};
    FakeCommDevice* device = nullptr;
    bool portExists = true;
    std::unique_ptr<TComDrvA> port;
    TATerminal terminal;
};

TEST_F(TerminalOnFakePort, StampsTheExactTimeOfDayAndRoundTripAcrossATickWrap) {
    ticks.Set(0xFFFFFFE0u);  // 32 ms before the counter wraps
    Open();
    ASSERT_TRUE(port->Connected());
    SendCommand("$01M");
    EXPECT_EQ(device->Wire(), "$01M\r");
    Arrive(30, "!01");
    Arrive(17, "4872\r");  // seen 47 ms after the send, on the far side of the wrap
    timeOfDay.Set({14, 7, 10});
    EndRequest(port->RxDelimitTime());

    // A time-out: the round trip runs to the moment the line is made.
    terminal.CheckSum_CheckBox->setChecked(true);
    device->ClearWire();
    SendCommand("");
    EXPECT_EQ(device->Wire(), "(null)" + CheckSumText("(null)") + "\r");
    timeOfDay.Set({9, 0, 0});
    EndRequest(port->ReplyTimeOut());

    // A reply's time is its command's plus the round trip, whenever its line is shown.
    EXPECT_EQ(LogLines(terminal), QStringList({
        "14:7:9           -->$01M",
        "14:7:9   47ms    -->!014872",
        "14:7:10          -->(null)",
        "14:7:11  1000ms  -->Timeout!",
    }));
    EXPECT_FALSE(terminal.AwaitingReply);
}

// The round trip starts when the send starts: a command that waits for room in the output
// queue (a slow line, CTS held off) has that wait in its round trip.
TEST_F(TerminalOnFakePort, TheRoundTripCountsTheWaitForRoomInTheOutputQueue) {
    Open();
    const Tick start = ticks.Now();
    device->SetOutputQueued(port->OutBufSize());
    device->OnQueueQuery = [&] {
        if (ticks.Now() - start >= 30) device->DrainAll();
    };
    SendCommand("$01M");
    // The frame waits in the port's queue, the window goes on; it goes once there is room.
    EXPECT_EQ(device->Wire(), "");
    ticks.Advance(30);
    ASSERT_TRUE(WaitUntil([&] { return device->Wire() == "$01M\r"; }));
    device->DrainAll();
    port->PollTick();
    Arrive(17, "!014872\r");
    EndRequest(port->RxDelimitTime());
    const QStringList lines = LogLines(terminal);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(ElapsedOf(lines[1]), 47) << lines[1].toStdString();
}

// Bytes that came while no command was out are no reply to the next one: they are told, and
// counted as what they are, before it goes out.
TEST_F(TerminalOnFakePort, LeftoversAreToldAndCountedBeforeTheCommandGoesOut) {
    Open();
    device->Arrive("!01late\rxy");
    port->PollTick();
    ASSERT_GT(port->CountRx(), 0);
    device->Arrive("!01later\r");  // not yet collected by the port: collected before the send
    SendCommand("$02M");
    Arrive(20, "!02ABCD\r");
    EndRequest(port->RxDelimitTime());
    const QStringList lines = LogLines(terminal);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("Heard while no command was out: !01late.xy!01later."))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("-->$02M")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("-->!02ABCD")) << lines[2].toStdString();
    const LinkCounts& counts = terminal.Record().Statistics().Counts();
    EXPECT_EQ(counts.answered, 1u);
    EXPECT_EQ(counts.strayFrames, 2u);
    EXPECT_EQ(counts.noiseBytes, 2u);
}

TEST_F(TerminalOnFakePort, StopLetsARequestAlreadyRaisedGoOutAfterTheReply) {
    Open();
    terminal.Edit1->setText("$01M");
    terminal.Button2->click();  // "Continue Send"
    terminal.Timer2Timer();
    EXPECT_TRUE(device->Wire().empty()) << "the first command waits for the 500 ms timer";
    terminal.Timer1Timer();
    terminal.Timer2Timer();
    EXPECT_EQ(device->Wire(), "$01M\r");
    device->DrainAll();
    port->PollTick();
    terminal.Timer1Timer();     // the next request, raised while the reply is awaited
    terminal.Button2->click();  // "Stop"
    EndRequest(port->ReplyTimeOut());
    terminal.Timer2Timer();
    EXPECT_EQ(Occurrences(device->Wire(), "$01M\r"), 2);

    device->DrainAll();
    port->PollTick();
    EndRequest(port->ReplyTimeOut());
    terminal.Timer1Timer();
    terminal.Timer2Timer();
    EXPECT_EQ(Occurrences(device->Wire(), "$01M\r"), 2);
    EXPECT_FALSE(terminal.SendRequest);
}

TEST_F(TerminalOnFakePort, PortThatWillNotOpenLeavesOnlyClearUsable) {
    portExists = false;
    Open();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.boxes[0].text, "COM7open error!!");
    EXPECT_FALSE(messages.boxes[0].detail.isEmpty());  // the reason the system gave
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_FALSE(terminal.Button2->isEnabled());
    EXPECT_TRUE(terminal.Button3->isEnabled());
    EXPECT_TRUE(terminal.isVisible());
}

TEST_F(TerminalOnFakePort, KeysRecallEarlierCommandsAcrossOpenings) {
    Open();
    for (const char* command : {"$01M", "$02M"}) {
        SendCommand(command);
        EndRequest(port->ReplyTimeOut());
    }
    terminal.close();
    Open();
    ASSERT_TRUE(terminal.Edit1->text().isEmpty());
    QTest::keyClick(terminal.Edit1, Qt::Key_Up);
    EXPECT_EQ(terminal.Edit1->text(), "$02M");
    QTest::keyClick(terminal.Edit1, Qt::Key_Up);
    EXPECT_EQ(terminal.Edit1->text(), "$01M");
    QTest::keyClick(terminal.Edit1, Qt::Key_Up);
    EXPECT_EQ(terminal.Edit1->text(), "$01M");
    QTest::keyClick(terminal.Edit1, Qt::Key_Down);
    QTest::keyClick(terminal.Edit1, Qt::Key_Down);
    EXPECT_EQ(terminal.Edit1->text(), "");

    // Enter sends what is shown; Escape closes and lets the port go.
    QTest::keyClick(terminal.Edit1, Qt::Key_Up);
    QTest::keyClick(terminal.Edit1, Qt::Key_Return);
    EXPECT_TRUE(terminal.SendRequest);
    QTest::keyClick(terminal.Edit1, Qt::Key_Escape);
    EXPECT_FALSE(terminal.isVisible());
    EXPECT_FALSE(port->Connected());
}

// After a send the command stays, selected: Enter sends it again, typing replaces it.
TEST_F(TerminalOnFakePort, ACommandSentStaysSelectedSoTypingReplacesIt) {
    Open();
    for (const auto send : {+[](TATerminal& t) { t.Button1->click(); },
                            +[](TATerminal& t) { QTest::keyClick(t.Edit1, Qt::Key_Return); }}) {
        terminal.Edit1->clear();
        QTest::keyClicks(terminal.Edit1, "$01M");
        send(terminal);
        terminal.Timer2Timer();
        device->DrainAll();
        port->PollTick();
        EXPECT_EQ(terminal.Edit1->text(), "$01M");
        EXPECT_EQ(terminal.Edit1->selectedText(), "$01M");
        EXPECT_TRUE(terminal.Edit1->hasFocus() || !terminal.isActiveWindow());
        EndRequest(port->ReplyTimeOut());
        QTest::keyClicks(terminal.Edit1, "$03M");
        EXPECT_EQ(terminal.Edit1->text(), "$03M");
    }
    EXPECT_EQ(device->Wire(), "$01M\r$01M\r");
}

TEST_F(TerminalOnFakePort, CommandLineRefusesControlCharacters) {
    Open();
    terminal.Edit1->insert("$02M\r\n");  // a copied line with its line break
    EXPECT_EQ(terminal.Edit1->text(), "$02M");
    terminal.Edit1->clear();
    QTest::keyClicks(terminal.Edit1, "$01M");
    terminal.Edit1->insert("\r$02M");
    terminal.Edit1->insert(QString::fromUtf8("\u20ac"));  // not one byte on the line
    EXPECT_EQ(terminal.Edit1->text(), "$01M");
    terminal.Edit1->insert(QString::fromLatin1("\xe9"));
    EXPECT_EQ(terminal.Edit1->text(), QString::fromLatin1("$01M\xe9"));
}

// A command has a length limit: typing or pasting past it is refused, and the user is told
// why at the command line.
TEST_F(TerminalOnFakePort, CommandLineTakesNoMoreThanTheLimitAndSaysSo) {
    Open();
    const QString longest = "$016" + QString(121, 'x');
    QTest::keyClicks(terminal.Edit1, longest);
    EXPECT_EQ(terminal.Edit1->text(), longest);
    EXPECT_TRUE(QToolTip::text().isEmpty());
    QTest::keyClicks(terminal.Edit1, "y");
    EXPECT_EQ(terminal.Edit1->text(), longest);
    EXPECT_EQ(QToolTip::text(), "A command has at most 125 characters.");
    QToolTip::hideText();

    terminal.Edit1->clear();
    QGuiApplication::clipboard()->setText(longest + "yz");
    QTest::keySequence(terminal.Edit1, QKeySequence::Paste);
    EXPECT_EQ(terminal.Edit1->text(), longest);
    EXPECT_EQ(QToolTip::text(), "A command has at most 125 characters.");
    terminal.Button1->click();
    terminal.Timer2Timer();
    device->DrainAll();
    EXPECT_EQ(device->Wire(), (longest + "\r").toStdString());
}

TEST_F(TerminalOnFakePort, ResizeKeepsTheControlsInStepAndHoldsAtFourHundred) {
    // The statistics strip sits under the log and takes its height from it.
    const int strip = LinkStatisticsPanel::PanelHeight;
    struct Case { int width, height, heldWidth, heldHeight; };
    for (const Case& c : {Case{300, 200, 400, 400}, Case{399, 650, 400, 650}, Case{700, 520, 700, 520}}) {
        int width = c.width, height = c.height;
        terminal.FormCanResize(width, height);
        EXPECT_EQ(width, c.heldWidth);
        EXPECT_EQ(height, c.heldHeight);
        EXPECT_EQ(terminal.Edit1->width(), c.heldWidth - 30);
        EXPECT_EQ(terminal.RichEdit1->size(), QSize(c.heldWidth - 30, c.heldHeight - 150 - strip));
        EXPECT_EQ(terminal.StatsPanel->width(), c.heldWidth - 30);
        EXPECT_GT(terminal.StatsPanel->y(), terminal.RichEdit1->geometry().bottom());
    }

    // Through the window: the frame counts towards the outer size.
    Open();
    terminal.resize(650, 480);
    const QSize outer = terminal.frameGeometry().size();
    EXPECT_EQ(terminal.RichEdit1->size(), QSize(outer.width() - 30, outer.height() - 150 - strip));
    EXPECT_LE(terminal.StatsPanel->geometry().bottom(), terminal.height());
    terminal.resize(100, 100);
    EXPECT_GE(terminal.frameGeometry().width(), 400);
    EXPECT_GE(terminal.frameGeometry().height(), 400);
}

TEST_F(TerminalOnFakePort, LogKeepsTheNewestLineInViewAndCanBeSavedAndCleared) {
    Open();
    for (int i = 0; i < 300; ++i) terminal.AddLine("line " + std::to_string(i) + "\x07");
    QScrollBar* bar = terminal.RichEdit1->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);

    // Select All from the context menu, then Copy is offered; a new line keeps the selection.
    std::unique_ptr<QMenu> menu(terminal.CreateLogMenu());
    auto* copy = menu->findChild<QAction*>("CopyAction");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isEnabled());
    menu->findChild<QAction*>("SelectAllAction")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return terminal.RichEdit1->textCursor().hasSelection(); }));
    menu.reset(terminal.CreateLogMenu());
    EXPECT_TRUE(menu->findChild<QAction*>("CopyAction")->isEnabled());
    ASSERT_NE(menu->findChild<QAction*>("SaveLogAction"), nullptr);
    terminal.AddLine("newest");
    EXPECT_TRUE(terminal.RichEdit1->textCursor().hasSelection());
    EXPECT_EQ(bar->value(), bar->maximum());

    QTemporaryDir directory;
    const QString path = directory.filePath("log.txt");
    ASSERT_TRUE(terminal.SaveLog(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    ASSERT_EQ(lines.size(), 302);  // 301 lines and the newline after the last
    EXPECT_EQ(lines[0], "line 0.");
    EXPECT_EQ(lines[300], "newest");
    EXPECT_TRUE(messages.boxes.empty());

    EXPECT_FALSE(terminal.SaveLog(directory.filePath("missing/log.txt")));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, MessageKind::Error);
    EXPECT_TRUE(messages.boxes[0].text.contains("missing/log.txt"));

    terminal.Button3->click();
    EXPECT_TRUE(LogLines(terminal).isEmpty());
}

// The log's menu, opened as a right click opens it and used from the keyboard: each action runs
// once the menu has closed and gone, so the save dialog's own loop has no menu left under it to
// delete (Windows' own dialog runs such a loop). Every round ends with its file written.
TEST_F(TerminalOnFakePort, LogMenuActionsRunOnceTheMenuHasGone) {
    Open();
    terminal.AddLine("first line");
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QObject checks;
    struct Round {
        const char* action;
        const char* file;  // empty: no dialog
    };
    const Round rounds[] = {{"LogToFileAction", "night.log"}, {"LogToFileAction", ""},
                            {"SaveLogAction", "saved.txt"}, {"LogToFileAction", "again.log"}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.action) + " " + round.file);
        const QString path = directory.filePath(round.file);
        QPointer<QMenu> menu;
        bool dialogShown = false;
        bool menuGoneAtDialog = false;
        When(&checks, [] { return QApplication::activePopupWidget() != nullptr; }, [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            menu->setActiveAction(menu->findChild<QAction*>(round.action));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        if (*round.file)
            When(&checks, [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                 [&] {
                     auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                     dialogShown = true;
                     menuGoneAtDialog = menu.isNull();
                     dialog->selectFile(path);
                     QMetaObject::invokeMethod(dialog, "accept");
                 });
        const bool wasLogging = terminal.Record().Logging();
        emit terminal.RichEdit1->customContextMenuRequested(QPoint(5, 5));
        if (!*round.file) {
            ASSERT_TRUE(WaitUntil([&] { return terminal.Record().Logging() != wasLogging; }));
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(path); }));
        EXPECT_TRUE(dialogShown && menuGoneAtDialog);
        terminal.ShowNotice("after " + std::string(round.file));
    }
    const auto contents = [&](const char* name) {
        QFile file(directory.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    EXPECT_TRUE(contents("night.log").contains("after night.log"));
    EXPECT_FALSE(contents("night.log").contains("after saved.txt"));
    EXPECT_TRUE(contents("saved.txt").contains("first line"));
    EXPECT_TRUE(contents("saved.txt").contains("after night.log"));
    EXPECT_TRUE(contents("again.log").contains("after again.log"));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(TerminalOnFakePort, EveryControlIsNamedAndReachedInOrder) {
    Open();
    const std::vector<QWidget*> order = {
        terminal.Edit1,    terminal.Button1,           terminal.Button2,
        terminal.Button3,  terminal.CheckSum_CheckBox, terminal.Hex_CheckBox,
        terminal.RichEdit1};
    for (QWidget* control : order)
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
    }
    EXPECT_EQ(terminal.RichEdit1->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(terminal.RichEdit1->palette().color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(terminal.Edit1->palette().color(QPalette::Text), QColor(0, 255, 0));
}

// ---------------------------------------------------------------------------------------------
// The terminal against the module simulator, with its own timers running.

class TerminalOnSimulator : public testing::Test {
protected:
    void Start(std::vector<std::string> arguments) {
        sim = std::make_unique<SimProcess>(std::move(arguments));
        ASSERT_TRUE(sim->Started()) << sim->Failure();
        port.SetPortName(sim->ComName());
        // Room for a simulator that stalls between reply bytes on a busy machine: a gap longer
        // than the delimit time would end the reply early.
        port.SetRxDelimitTime(200);
        terminal.AttachPort(&port);
        terminal.ShowCheckSumOption = true;
        terminal.show();
        ASSERT_TRUE(port.Connected()) << port.LastErrorText();
        ASSERT_TRUE(messages.boxes.empty());
    }

    void Send(const QString& command) {
        terminal.Edit1->setText(command);
        QTest::mouseClick(terminal.Button1, Qt::LeftButton);
    }

    bool WaitForLines(int count) {
        return WaitUntil([&] { return LogLines(terminal).size() >= count; });
    }

    // Nothing awaited and nothing requested: no command can go out without the user.
    bool WaitForRest() {
        return WaitUntil([&] { return !terminal.AwaitingReply && !terminal.SendRequest; });
    }

    int SentLines() const {
        int count = 0;
        for (const QString& line : LogLines(terminal))
            if (ElapsedOf(line) < 0) ++count;
        return count;
    }

    std::unique_ptr<SimProcess> sim;
    SeenMessages messages;
    TComDrvA port;
    TATerminal terminal;
};

TEST_F(TerminalOnSimulator, ShowsCommandAndReplyWithTheRoundTripOnTheWire) {
    Start({"--module", "addr=1", "--latency", "150"});
    // A long delimit time: the round trip must run to the last received byte, not to the
    // moment the port decides that the reply is complete.
    port.SetRxDelimitTime(1000);
    Send("$01M");
    ASSERT_TRUE(WaitForLines(2));

    const QStringList lines = LogLines(terminal);
    EXPECT_TRUE(QRegularExpression(R"(^\d{1,2}:\d{1,2}:\d{1,2} +-->\$01M$)").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[0].indexOf("-->"), 17);
    EXPECT_TRUE(lines[1].endsWith("-->!014872")) << lines[1].toStdString();
    EXPECT_GE(lines[1].indexOf("-->"), 17);

    double commandStart = -1, replyEnd = -1;
    for (const WireEntry& entry : sim->Log()) {
        if (entry.kind == WireEntry::Kind::Received && commandStart < 0) commandStart = entry.ms;
        if (entry.kind == WireEntry::Kind::Sent) replyEnd = entry.ms;
    }
    ASSERT_GE(commandStart, 0);
    ASSERT_GE(replyEnd, commandStart);
    const double onTheWire = replyEnd - commandStart;
    const long long shown = ElapsedOf(lines[1]);
    // One poll period in theory; generous here, yet far below the delimit time.
    EXPECT_NEAR(static_cast<double>(shown), onTheWire, 400.0) << lines[1].toStdString();
    EXPECT_EQ(sim->Received(), "$01M\r");
}

TEST_F(TerminalOnSimulator, SilentAddressTimesOut) {
    Start({"--module", "addr=1"});
    port.SetReplyTimeOut(300);
    Send("$07M");
    ASSERT_TRUE(WaitForLines(2));
    const QString reply = LogLines(terminal)[1];
    EXPECT_TRUE(reply.endsWith("-->Timeout!")) << reply.toStdString();
    EXPECT_GE(ElapsedOf(reply), 300);
    EXPECT_EQ(sim->Received(), "$07M\r");
    // Idle again: no timer of the window runs and the port plans no look.
    EXPECT_FALSE(terminal.Timer1->isActive());
    EXPECT_FALSE(terminal.Timer2->isActive());
    EXPECT_EQ(port.NextLook(), std::nullopt);
}

TEST_F(TerminalOnSimulator, ChecksumIsStrippedOnlyWhenItMatches) {
    Start({"--module", "addr=3,checksum=1", "--module", "addr=4,checksum=1,badsum=1",
           "--module", "addr=5,checksum=1,lowersum=1"});
    terminal.CheckSum_CheckBox->setChecked(true);
    struct Case { const char* command; const char* shown; };
    // "!044872" sums to 0x5A and its module sends 5B; "!054872" sums to 0x5B and its module
    // writes it as "5b", which must not count as a match.
    const Case cases[] = {{"$03M", "!034872"}, {"$04M", "!0448725B"}, {"$05M", "!0548725b"}};
    int lines = 0;
    for (const Case& c : cases) {
        Send(c.command);
        lines += 2;
        ASSERT_TRUE(WaitForLines(lines)) << c.command;
        const QString reply = LogLines(terminal)[lines - 1];
        EXPECT_TRUE(reply.endsWith(QString("-->") + c.shown)) << reply.toStdString();
        EXPECT_NE(sim->Received().find(BuildFrame(c.command, true)), std::string::npos) << c.command;
    }
}

TEST_F(TerminalOnSimulator, ClicksWhileAwaitingGiveOneMoreCommand) {
    Start({"--module", "addr=1", "--latency", "1000"});
    port.SetReplyTimeOut(5000);
    Send("$01M");
    ASSERT_TRUE(WaitUntil([&] { return sim->Received() == "$01M\r"; }));
    ASSERT_TRUE(terminal.AwaitingReply);
    for (int i = 0; i < 3; ++i) QTest::mouseClick(terminal.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitForLines(4));
    ASSERT_TRUE(WaitForRest());
    EXPECT_EQ(LogLines(terminal).size(), 4);
    EXPECT_EQ(sim->Received(), "$01M\r$01M\r");
    EXPECT_TRUE(LogLines(terminal)[3].endsWith("-->!014872"));
}

TEST_F(TerminalOnSimulator, RepeatedSendEveryHalfSecondUntilStop) {
    Start({"--module", "addr=1"});
    terminal.Edit1->setText("$01M");
    const Tick started = SystemTicks().Now();
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    EXPECT_EQ(terminal.Button2->text(), "Stop");
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_FALSE(terminal.CheckSum_CheckBox->isEnabled());
    EXPECT_TRUE(terminal.Timer1->isActive());

    ASSERT_TRUE(WaitUntil([&] { return Occurrences(sim->Received(), "$01M\r") >= 3; }));
    // Never faster than the 500 ms timer (with room for a timer firing a little early).
    int n = 0;
    for (const WireEntry& entry : sim->Log()) {
        if (entry.kind != WireEntry::Kind::Received) continue;
        ++n;
        EXPECT_GE(static_cast<std::int64_t>(entry.tick() - started), n * 450) << "command " << n;
    }

    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    const int sentAtStop = SentLines();
    EXPECT_EQ(terminal.Button2->text(), "Continue Send");
    EXPECT_TRUE(terminal.Button1->isEnabled());
    EXPECT_TRUE(terminal.CheckSum_CheckBox->isEnabled());
    EXPECT_FALSE(terminal.Timer1->isActive());
    ASSERT_TRUE(WaitForRest());
    // A request raised just before "Stop" may still go out, but nothing after it.
    EXPECT_LE(SentLines(), sentAtStop + 1);
    EXPECT_EQ(Occurrences(sim->Received(), "$01M\r"), SentLines());
}

TEST_F(TerminalOnSimulator, ClosingDuringRepeatedSendAndOpeningAgainStartsAfresh) {
    Start({"--module", "addr=1,checksum=1", "--module", "addr=2"});
    terminal.Edit1->setText("$01M");
    terminal.CheckSum_CheckBox->setChecked(true);
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    // Closed while the repeated send runs, once the first reply is off the line.
    ASSERT_TRUE(WaitUntil([&] { return sim->Sent().find('\r') != std::string::npos; }));
    ASSERT_TRUE(terminal.ContinuousSend);

    QTest::keyClick(&terminal, Qt::Key_Escape);
    EXPECT_FALSE(terminal.isVisible());
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(terminal.Timer1->isActive());
    EXPECT_FALSE(terminal.Timer2->isActive());

    terminal.show();
    EXPECT_TRUE(port.Connected());
    EXPECT_FALSE(terminal.ContinuousSend);
    EXPECT_EQ(terminal.Button2->text(), "Continue Send");
    EXPECT_TRUE(terminal.Button1->isEnabled());
    EXPECT_TRUE(terminal.CheckSum_CheckBox->isVisible());
    EXPECT_TRUE(terminal.CheckSum_CheckBox->isEnabled());
    EXPECT_FALSE(terminal.CheckSum_CheckBox->isChecked());
    EXPECT_TRUE(terminal.Edit1->text().isEmpty());
    EXPECT_TRUE(LogLines(terminal).isEmpty());

    // It works as before, now without the checksum.
    Send("$02M");
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_TRUE(LogLines(terminal)[1].endsWith("-->!024872")) << LogLines(terminal)[1].toStdString();
}

TEST_F(TerminalOnSimulator, UnprintableBytesShowAsDots) {
    Start({"--module", R"(addr=2,name=\x01\x7f\xffZ)"});
    Send("$02M");
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_TRUE(LogLines(terminal)[1].endsWith("-->!02...Z")) << LogLines(terminal)[1].toStdString();
}

// The line goes while a command of the repeated send waits for its reply: the command's line
// says so (not "Timeout!", which it is not), the log records the loss with its reason, the user
// is told once, and the repeated send waits for the port ("Stop" ends the wait).
TEST_F(TerminalOnSimulator, LostPortIsToldOnceAndTheRepeatedSendWaitsForIt) {
    Start({"--module", "addr=1", "--latency", "1000"});
    port.SetReplyTimeOut(5000);
    terminal.Edit1->setText("$01M");
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return sim->Received() == "$01M\r"; }));
    ASSERT_TRUE(sim->Control("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty() && !terminal.AwaitingReply; }));
    QTest::qWait(100);
    const QString disconnected = QString::fromStdString(sim->ComName()) + " was disconnected!!";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, disconnected);
    const QStringList lines = LogLines(terminal);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("-->" + disconnected)) << lines[1].toStdString();
    // The time, then the loss and the system's reason.
    EXPECT_EQ(lines[2].indexOf(disconnected + " "), 17) << lines[2].toStdString();
    EXPECT_GT(lines[2].size(), 17 + disconnected.size() + 1);
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_TRUE(terminal.Button2->isEnabled());
    EXPECT_EQ(terminal.Button2->text(), "Stop");
    EXPECT_TRUE(terminal.ContinuousSend);
    EXPECT_FALSE(terminal.Timer1->isActive());
    const LinkCounts& counts = terminal.Record().Statistics().Counts();
    EXPECT_EQ(counts.sent, 1u);
    EXPECT_EQ(counts.disconnections, 1u);
    EXPECT_EQ(counts.answered + counts.timeOuts + counts.badCheckSums, 0u);

    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    EXPECT_FALSE(terminal.ContinuousSend);
    EXPECT_EQ(terminal.Button2->text(), "Continue Send");
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_FALSE(terminal.Button2->isEnabled());
}

// Pulled in the middle of the night and plugged in again: the box about the loss goes when the
// port is back, the log has both moments, and the repeated send goes on by itself.
TEST_F(TerminalOnSimulator, RepeatedSendGoesOnWhenThePortIsBackAndTheBoxCloses) {
    Start({"--module", "addr=1"});
    const MessageHandler collecting = SetMessageHandler({});  // the real box, offscreen
    terminal.Edit1->setText("$01M");
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(sim->Received(), "$01M\r") >= 2; }));

    QString boxText;
    bool answeredBack = false, closedByTest = false;
    When(
        &terminal,
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            boxText = box->text();
            answeredBack = sim->Control("back");
            // Should the box stay, the test goes on (and fails) rather than wait for ever.
            QTimer::singleShot(10000, box, [&, box] {
                closedByTest = true;
                box->done(QMessageBox::Ok);
            });
        });
    ASSERT_TRUE(sim->Control("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return answeredBack && port.Connected(); }));
    // Only the newly plugged-in device's wire: the simulator's log goes on across the return.
    const int sentAtReturn = Occurrences(sim->Received(), "$01M\r");
    ASSERT_TRUE(WaitUntil([&] {
        return Occurrences(sim->Received(), "$01M\r") >= sentAtReturn + 2;
    })) << "the repeated send did not go on";
    EXPECT_EQ(boxText, "COM9 was disconnected!!");
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_FALSE(closedByTest) << "the box outlived the loss";
    EXPECT_TRUE(terminal.ContinuousSend);
    EXPECT_EQ(terminal.Button2->text(), "Stop");
    EXPECT_FALSE(terminal.Button1->isEnabled());

    const QStringList lines = LogLines(terminal);
    const auto lost = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains("COM9 was disconnected!! ");
    });
    const auto back = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.endsWith("COM9 is back and open again.");
    });
    ASSERT_NE(lost, lines.end());
    ASSERT_NE(back, lines.end());
    EXPECT_LT(lost, back);
    EXPECT_EQ(terminal.Record().Statistics().Counts().disconnections, 1u);
    SetMessageHandler(collecting);
}

// The adapter is pulled and plugged in again while the terminal is open: the loss is told once,
// and when the same adapter is back the log says so and the terminal sends again, unopened.
TEST_F(TerminalOnSimulator, AnAdapterPluggedInAgainSendsAgainWithoutReopening) {
    Start({"--module", "addr=1"});
    Send("$01M");
    ASSERT_TRUE(WaitForLines(2));

    ASSERT_TRUE(sim->Control("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_FALSE(port.Connected());
    ASSERT_TRUE(sim->Control("back"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.Button1->isEnabled(); }))
        << "the port did not come back";
    EXPECT_TRUE(terminal.Button2->isEnabled());
    EXPECT_TRUE(port.Connected());
    ASSERT_EQ(LogLines(terminal).size(), 4);
    EXPECT_NE(LogLines(terminal)[2].indexOf("COM9 was disconnected!! "), -1)
        << LogLines(terminal)[2].toStdString();
    EXPECT_TRUE(LogLines(terminal)[3].endsWith("COM9 is back and open again."))
        << LogLines(terminal)[3].toStdString();
    EXPECT_EQ(terminal.RichEdit1->horizontalScrollBar()->value(), 0);

    Send("$01M");
    ASSERT_TRUE(WaitForLines(6));
    EXPECT_TRUE(LogLines(terminal)[5].endsWith("-->!014872"))
        << LogLines(terminal)[5].toStdString();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "COM9 was disconnected!!");
}

// Opened while its adapter is unplugged, the terminal says so and waits: once the adapter is
// plugged in again, the port opens and the terminal sends, as after a loss while it was open.
TEST_F(TerminalOnSimulator, OpenedWhileItsAdapterIsAwayItWaitsForItToComeBack) {
    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--module", "addr=1"});
    ASSERT_TRUE(sim->Started()) << sim->Failure();
    auto logged = [&](const std::string& event) {
        return sim->WaitFor([&] {
            for (const WireEntry& entry : sim->Log())
                if (entry.kind == WireEntry::Kind::Event && entry.bytes.rfind(event, 0) == 0)
                    return true;
            return false;
        });
    };
    ASSERT_EQ(kill(sim->Pid(), SIGUSR1), 0);  // unplugged
    ASSERT_TRUE(logged("hangup"));
    port.SetPortName(sim->ComName());
    terminal.AttachPort(&port);
    terminal.show();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "COM9open error!!");
    EXPECT_FALSE(terminal.Button1->isEnabled());
    EXPECT_FALSE(port.Connected());

    ASSERT_EQ(kill(sim->Pid(), SIGUSR2), 0);  // plugged in again
    ASSERT_TRUE(WaitUntil([&] { return terminal.Button1->isEnabled(); }))
        << "the port did not come back";
    EXPECT_TRUE(terminal.Button2->isEnabled());
    ASSERT_EQ(LogLines(terminal).size(), 1);
    EXPECT_TRUE(LogLines(terminal)[0].endsWith("COM9 is back and open again."))
        << LogLines(terminal)[0].toStdString();
    Send("$01M");
    ASSERT_TRUE(WaitForLines(3));
    EXPECT_TRUE(LogLines(terminal)[2].endsWith("-->!014872"))
        << LogLines(terminal)[2].toStdString();
    EXPECT_EQ(messages.boxes.size(), 1u);
}

// Another adapter under the name is not the one that went away: the terminal waits for its own.
TEST_F(TerminalOnSimulator, WaitsForItsOwnAdapterNotAnotherUnderTheName) {
    Start({"--module", "addr=1"});
    ASSERT_TRUE(sim->Control("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    SimProcess other({"--module", "addr=1", "--serial", "other"}, "COM9", sim->PortMapDirectory());
    ASSERT_TRUE(other.Started()) << other.Failure();
    QTest::qWait(300);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(terminal.Button1->isEnabled());
    ASSERT_EQ(LogLines(terminal).size(), 1);  // the loss, and nothing since
    EXPECT_NE(LogLines(terminal)[0].indexOf("COM9 was disconnected!! "), -1);
}

// ---------------------------------------------------------------------------------------------
// Long sessions: the log file, the hex view, the statistics and the repeat, against the
// simulator.

// What the simulator's wire log says of a run: the commands it received, and its replies with
// a good and with a bad checksum.
struct WireCounts {
    std::uint64_t commands = 0, goodReplies = 0, badReplies = 0;
};

WireCounts CountOnTheWire(const SimProcess& sim) {
    WireCounts counts;
    for (const char byte : sim.Received())
        if (byte == '\r') ++counts.commands;
    std::string sent = sim.Sent();
    for (std::size_t end; (end = sent.find('\r')) != std::string::npos; sent.erase(0, end + 1)) {
        const std::string frame = sent.substr(0, end);
        const bool good = frame.size() >= 2 && CheckSumText(frame.substr(0, frame.size() - 2)) ==
                                                   frame.substr(frame.size() - 2);
        ++(good ? counts.goodReplies : counts.badReplies);
    }
    return counts;
}

std::vector<std::string> FileLines(const QString& path) {
    QFile file(path);
    std::vector<std::string> lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n')) lines.push_back(line.toStdString());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A line of the text log file as the window shows it: the time without its date and
// milliseconds, the round trip of a reply, the text with "." for what cannot be shown. Empty
// when the line does not have the log file's form: the date and time (23 characters), the kind
// at 24, a reply's round trip right-aligned in 33..38 before " ms", the text from 42 on.
QString WindowLineOf(const std::string& fileLine) {
    static const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT(\d\d):(\d\d):(\d\d)\.\d{3} $)");
    const auto match = stamp.match(QString::fromLatin1(fileLine.substr(0, 24)));
    if (!match.hasMatch() || fileLine.size() < 42) return {};
    const TimeOfDay time{match.captured(1).toInt(), match.captured(2).toInt(),
                         match.captured(3).toInt()};
    std::string text;
    for (std::size_t i = 42; i < fileLine.size(); ++i) {
        if (fileLine.compare(i, 2, "\\x") == 0) {
            text += static_cast<char>(std::stoi(fileLine.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += fileLine[i];
        }
    }
    const std::string kind = fileLine.substr(24, 8);
    std::string line;
    if (kind == "sent    ")
        line = SendStampText(time) + text;
    else if (kind == "notice  ")
        line = NoticeText(time, text);
    else if (kind == "received")
        line = ReplyStampText(time, std::stoul(fileLine.substr(33, 5))) + text;
    else
        return {};
    return QString::fromLatin1(Printable(line));
}

class TerminalLongSession : public TerminalOnSimulator {
protected:
    // Sends the command `times` times, each once the one before has its reply line.
    void SendRepeatedly(const QString& command, int times) {
        for (int i = 0; i < times; ++i) {
            const int before = static_cast<int>(terminal.Record().Statistics().Counts().sent);
            Send(command);
            ASSERT_TRUE(WaitUntil([&] {
                return static_cast<int>(terminal.Record().Statistics().Counts().sent) ==
                           before + 1 &&
                       !terminal.AwaitingReply;
            })) << "command "
                << i;
        }
    }

    QTemporaryDir directory;
};

// Replies dropped, spoilt and late by the simulator's own sequence: what the terminal counts is
// what the wire shows, and the CSV log has a row for each exchange that says the same.
TEST_F(TerminalLongSession, StatisticsAndCsvRowsMatchTheWire) {
    port.SetBaudRateValue(115200);
    Start({"--module", "addr=1,checksum=1,drop=20,corrupt=15,jitter=40", "--baud", "115200"});
    port.SetRxDelimitTime(50);
    port.SetReplyTimeOut(250);
    terminal.CheckSum_CheckBox->setChecked(true);
    const QString csv = directory.filePath("run.csv");
    ASSERT_TRUE(terminal.StartLogFile(csv));
    EXPECT_TRUE(terminal.StatsPanel->LogMark()->isVisibleTo(&terminal));
    SendRepeatedly("$01M", 40);
    ASSERT_TRUE(WaitForRest());

    const WireCounts wire = CountOnTheWire(*sim);
    const LinkCounts& counts = terminal.Record().Statistics().Counts();
    EXPECT_EQ(counts.sent, wire.commands);
    EXPECT_EQ(counts.answered, wire.goodReplies);
    EXPECT_EQ(counts.badCheckSums, wire.badReplies);
    EXPECT_EQ(counts.timeOuts, wire.commands - wire.goodReplies - wire.badReplies);
    EXPECT_EQ(counts.disconnections, 0u);
    EXPECT_GT(counts.timeOuts, 0u);
    EXPECT_GT(counts.badCheckSums, 0u);
    const RoundTripDistribution& trips = terminal.Record().Statistics().RoundTrips();
    EXPECT_EQ(trips.Count(), counts.answered + counts.badCheckSums);
    EXPECT_LE(trips.Min(), trips.Percentile(50));
    EXPECT_LE(trips.Percentile(95), trips.Max());
    // What the strip shows, and a chart column for each exchange.
    EXPECT_EQ(terminal.StatsPanel->CountsLabel()->text(), QString("%1\n%2\n%3\n0\n0\n%4\n0")
                                                              .arg(counts.sent)
                                                              .arg(counts.answered)
                                                              .arg(counts.badCheckSums)
                                                              .arg(counts.timeOuts));
    EXPECT_EQ(terminal.StatsPanel->Chart()->Exchanges().size(), counts.sent);

    std::map<std::string, std::uint64_t> outcomes;
    const std::vector<std::string> rows = FileLines(csv);
    ASSERT_EQ(rows.size(), counts.sent + 1);
    EXPECT_EQ(rows[0], "time sent,command,reply,round trip ms,outcome");
    static const QRegularExpression row(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3},\$01M,(!01[0-9A-F]*)?,\d+,([a-z -]+)$)");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto match = row.match(QString::fromStdString(rows[i]));
        ASSERT_TRUE(match.hasMatch()) << rows[i];
        ++outcomes[match.captured(2).toStdString()];
    }
    EXPECT_EQ(outcomes["answer"], counts.answered);
    EXPECT_EQ(outcomes["bad checksum"], counts.badCheckSums);
    EXPECT_EQ(outcomes["time-out"], counts.timeOuts);

    // "Clear" starts the figures again; the log file goes on.
    QTest::mouseClick(terminal.Button3, Qt::LeftButton);
    EXPECT_EQ(terminal.Record().Statistics().Counts().sent, 0u);
    EXPECT_TRUE(terminal.StatsPanel->Chart()->Exchanges().empty());
    EXPECT_TRUE(terminal.Record().Logging());
}

// What the simulator sent, split as a reader of its wire log would: in each piece up to a CR,
// a "!" starts a reply; every other byte is noise.
struct WireReplies {
    std::uint64_t replies = 0, noiseBytes = 0;
};

WireReplies RepliesOnTheWire(const SimProcess& sim) {
    WireReplies counts;
    std::string sent = sim.Sent();
    for (std::size_t end; (end = sent.find('\r')) != std::string::npos; sent.erase(0, end + 1)) {
        const std::size_t start = sent.substr(0, end).find('!');
        if (start != std::string::npos) ++counts.replies;
        counts.noiseBytes += start != std::string::npos ? start : end + 1;
    }
    counts.noiseBytes += sent.size();
    return counts;
}

// A module that answers bytes that are no frame, and one that answers after the time-out:
// neither is taken for an answer. The window shows every byte, and what it counts and logs is
// what the wire shows.
TEST_F(TerminalLongSession, NoiseAndLateRepliesAreNoAnswers) {
    Start(
        {"--module", "addr=8,garbage=12", "--module", "addr=1,latency=1500", "--module", "addr=2"});
    port.SetReplyTimeOut(300);
    const QString csv = directory.filePath("run.csv");
    ASSERT_TRUE(terminal.StartLogFile(csv));
    SendRepeatedly("$08M", 1);
    SendRepeatedly("$01M", 1);
    // The late reply comes while no command is out; the next command finds it.
    ASSERT_TRUE(WaitUntil([&] { return port.CountRx() == 8; })) << sim->Sent();
    SendRepeatedly("$02M", 1);
    ASSERT_TRUE(WaitForRest());

    const QStringList lines = LogLines(terminal);
    ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
    const std::string garbage = sim->Sent().substr(0, 12);
    EXPECT_TRUE(lines[1].endsWith(QString::fromLatin1("-->noise: " + Printable(garbage))))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[3].endsWith("-->Timeout!")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].endsWith("Heard while no command was out: !014872."))
        << lines[4].toStdString();
    EXPECT_TRUE(lines[6].endsWith("-->!024872")) << lines[6].toStdString();

    const LinkCounts& counts = terminal.Record().Statistics().Counts();
    const WireReplies wire = RepliesOnTheWire(*sim);
    EXPECT_EQ(counts.sent, 3u);
    EXPECT_EQ(Occurrences(sim->Received(), "\r"), 3);
    EXPECT_EQ(counts.noise, 1u);
    EXPECT_EQ(counts.timeOuts, 1u);
    EXPECT_EQ(counts.answered, 1u);
    EXPECT_EQ(wire.replies, 2u);
    EXPECT_EQ(counts.answered + counts.strayFrames, wire.replies);
    EXPECT_EQ(counts.noiseBytes, wire.noiseBytes);
    EXPECT_EQ(wire.noiseBytes, 12u);
    EXPECT_EQ(terminal.StatsPanel->CountsLabel()->text(), "3\n1\n0\n1\n0\n1\n0");

    const std::vector<std::string> rows = FileLines(csv);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].ends_with(",noise")) << rows[1];
    EXPECT_TRUE(rows[2].ends_with(",time-out")) << rows[2];
    EXPECT_TRUE(rows[3].ends_with(",!024872," + std::to_string(ElapsedOf(lines[6])) + ",answer"))
        << rows[3];
}

// The text log holds every line shown, in the order shown, across a loss of the port.
TEST_F(TerminalLongSession, TextLogHoldsExactlyTheLinesShown) {
    Start({"--module", R"(addr=1,drop=30,name=4\x01\xff2)"});
    port.SetReplyTimeOut(300);
    const QString path = directory.filePath("night.log");
    ASSERT_TRUE(terminal.StartLogFile(path));
    SendRepeatedly("$01M", 6);
    ASSERT_TRUE(sim->Control("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    ASSERT_TRUE(sim->Control("back"));
    ASSERT_TRUE(WaitUntil([&] { return port.Connected(); }));
    SendRepeatedly("$01M", 2);

    const QStringList shown = LogLines(terminal);
    const std::vector<std::string> written = FileLines(path);
    ASSERT_EQ(static_cast<qsizetype>(written.size()), shown.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(WindowLineOf(written[i]), shown[static_cast<qsizetype>(i)]) << written[i];
    // Closing the window ends the file.
    terminal.close();
    EXPECT_FALSE(terminal.Record().Logging());
}

// Killed in the middle of a run: every line it had shown is in its log file, whole.
TEST_F(TerminalLongSession, LinesShownSurviveAKill) {
    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--module", "addr=1,drop=10"});
    ASSERT_TRUE(sim->Started()) << sim->Failure();
    const QString path = directory.filePath("killed.log");
    QProcess probe;
    probe.start(KV_TERMINAL_PROBE, {QString::fromStdString(sim->ComName()), path});
    ASSERT_TRUE(probe.waitForStarted());
    QStringList printed;
    ASSERT_TRUE(WaitUntil([&] {
        printed +=
            QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return printed.size() >= 30 || probe.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(probe.state(), QProcess::Running) << probe.readAllStandardError().toStdString();
    kill(static_cast<pid_t>(probe.processId()), SIGKILL);
    probe.waitForFinished();
    printed += QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ASSERT_TRUE(content.endsWith('\n')) << "a line cut short";
    const std::vector<std::string> written = FileLines(path);
    // A line goes to the file before it is shown, so the file may hold one more.
    ASSERT_GE(written.size(), static_cast<std::size_t>(printed.size()));
    ASSERT_LE(written.size(), static_cast<std::size_t>(printed.size()) + 1);
    for (qsizetype i = 0; i < printed.size(); ++i)
        EXPECT_EQ(WindowLineOf(written[static_cast<std::size_t>(i)]), printed[i]);
}

// A reply that holds every byte value, read byte for byte in the hex view; saving keeps what
// is shown.
TEST_F(TerminalLongSession, HexViewShowsEveryByteOfAReply) {
    std::string name;
    for (int b = 0; b < 256; ++b)
        if (b != '\r') name += QString::asprintf("\\x%02X", b).toStdString();
    Start({"--module", "addr=2,name=" + name});
    Send("$02M");
    ASSERT_TRUE(WaitForLines(2));
    const QString asText = LogLines(terminal)[1];

    terminal.Hex_CheckBox->setChecked(true);
    const QStringList lines = LogLines(terminal);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].mid(17), "-->24 30 32 4D 0D");
    std::set<int> values;
    for (const QString& hex : lines[1].mid(lines[1].indexOf("-->") + 3).split(' ')) {
        bool ok = false;
        values.insert(hex.toInt(&ok, 16));
        EXPECT_TRUE(ok && hex.size() == 2) << hex.toStdString();
    }
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);

    const QString saved = directory.filePath("hex.txt");
    ASSERT_TRUE(terminal.SaveLog(saved));
    EXPECT_EQ(FileLines(saved).at(1), lines[1].toStdString());
    terminal.Hex_CheckBox->setChecked(false);
    EXPECT_EQ(LogLines(terminal)[1], asText);
}

// A log file on a full file system: said once in the log, and the terminal goes on.
TEST_F(TerminalLongSession, FullFileSystemIsReportedOnceAndTheTerminalGoesOn) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    Start({"--module", "addr=1"});
    ASSERT_TRUE(terminal.StartLogFile("/dev/full"));
    SendRepeatedly("$01M", 3);
    const QStringList lines = LogLines(terminal);
    const QString said =
        "The log file stopped: writing /dev/full: " + QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(lines.filter(said).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("-->!014872").size(), 3);
    EXPECT_FALSE(terminal.Record().Logging());
    EXPECT_FALSE(terminal.StatsPanel->LogMark()->isVisibleTo(&terminal));
    EXPECT_TRUE(messages.boxes.empty());
}

// Half a second between commands as the wire sees it: on the schedule while replies are quick
// (a timer firing 5 % early, as a coarse one may, is 225 ms early by the tenth command), and
// half a second after a command whose slow reply held the next one back. The bounds leave
// room for a late wake-up of either process on a busy machine; lateness only adds.
TEST_F(TerminalLongSession, RepeatKeepsHalfASecondOnTheLine) {
    Start({"--module", "addr=1", "--module", "addr=2,latency=300,jitter=600"});
    port.SetReplyTimeOut(2000);
    port.SetRxDelimitTime(30);
    auto commandTimes = [&](const std::string& command) {
        std::vector<double> times;
        std::string pending;
        for (const WireEntry& entry : sim->Log()) {
            if (entry.kind != WireEntry::Kind::Received) continue;
            if (pending.empty() && entry.bytes.rfind(command, 0) == 0) times.push_back(entry.ms);
            pending += entry.bytes;
            if (pending.find('\r') != std::string::npos) pending.clear();
        }
        return times;
    };
    terminal.Edit1->setText("$01M");
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return commandTimes("$01M").size() >= 10; }));
    terminal.Edit1->setText("$02M");
    ASSERT_TRUE(
        WaitUntil([&] { return commandTimes("$02M").size() >= 8; }, std::chrono::seconds(30)));
    QTest::mouseClick(terminal.Button2, Qt::LeftButton);

    const std::vector<double> quick = commandTimes("$01M");
    // The start of the schedule: the first command, unless it was the one that came late.
    const double origin = std::min(quick[0], quick[1] - 500.0);
    EXPECT_GE(quick[9] - origin, 9 * 500.0 - 100.0);
    const std::vector<double> slow = commandTimes("$02M");
    for (std::size_t n = 1; n < slow.size(); ++n)
        EXPECT_GE(slow[n] - slow[n - 1], 400.0) << "command " << n;
}

// ---------------------------------------------------------------------------------------------
// Opening from the main window's "Terminal" button.

TEST(TerminalFromMainWindow, OpensOnlyOnAPortThatOpensAndLetsItGoWhenClosed) {
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    SeenMessages messages;
    TAKV4872 window;  // not shown: its first showing would open the port setup
    TATerminal terminal;
    ATerminal = &terminal;
    struct Restore { ~Restore() { ATerminal = nullptr; } } restore;

    window.ComDrv1->SetPortName("COM42");  // not in the port map
    window.SpeedButton2Click();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.boxes[0].text, "COM42 open error!!");
    EXPECT_FALSE(messages.boxes[0].detail.isEmpty());
    EXPECT_FALSE(terminal.isVisible());

    window.ComDrv1->SetPortName(sim.ComName());
    QStringList shown;
    bool ranModal = false;
    QTimer::singleShot(0, &terminal, [&] {
        ranModal = terminal.isModal() && terminal.isVisible();
        EXPECT_EQ(terminal.ComDrv1, window.ComDrv1);
        EXPECT_TRUE(window.ComDrv1->Connected());
        EXPECT_TRUE(terminal.CheckSum_CheckBox->isVisible());
        terminal.Edit1->setText("$01M");
        QTest::keyClick(terminal.Edit1, Qt::Key_Return);
        WaitUntil([&] { return LogLines(terminal).size() >= 2; });
        shown = LogLines(terminal);
        terminal.close();
    });
    window.SpeedButton2Click();  // returns when the terminal is closed
    EXPECT_TRUE(ranModal);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith("-->!014872")) << shown[1].toStdString();
    EXPECT_FALSE(window.ComDrv1->Connected());
    EXPECT_EQ(messages.boxes.size(), 1u);
}

}  // namespace
