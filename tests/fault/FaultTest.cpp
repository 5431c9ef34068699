// The windows against a misbehaving line: the simulator hangs up in the middle of a scan, of an
// open configuration dialog and of a repeated send; holds the port's output back with XOFF;
// floods each window; answers with noise,
// zero bytes and bytes above 127; echoes what it receives; and a second program asks for the
// port that the first has open. Every case checks that the program goes on, tells the user
// what the windows promise, spends no CPU in a loop, and works again afterwards.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/KV4872_F1.h"
#include "app/Search.h"
#include "app/SearchStatus.h"
#include "components/CEdit.h"
#include "components/MessageBox.h"
#include "components/Str2D.h"
#include "components/StringGrid.h"
#include "config/Config.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeCommDevice.h"
#include "support/SimProcess.h"
#include "terminal/Terminal.h"

namespace {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds or the bound passes. Checks every 20 ms from
// a timer, so the wait itself costs next to no CPU (the CPU checks below rely on that).
bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}

void RunFor(std::chrono::milliseconds time) { RunUntil([] { return false; }, time); }

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of this process while the event loop runs for two seconds, as a share of one core.
// A step that loops on a dead port takes a whole core; the program at rest takes about 1 %.
double CpuShareWhileIdle() {
    const double before = ProcessCpuSeconds();
    RunFor(2s);
    return (ProcessCpuSeconds() - before) / 2.0;
}
constexpr double NoBusyLoop = 0.25;

// The window answers: an event posted now is handled within a second.
bool Answers(QObject* window) {
    bool handled = false;
    QMetaObject::invokeMethod(window, [&] { handled = true; }, Qt::QueuedConnection);
    return RunUntil([&] { return handled; }, 1s);
}

QStringList LogLines(const TATerminal& terminal) {
    const QString text = terminal.RichEdit1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The real windows, created once as the program creates them.
class FaultTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CreateForms(); }
    static void TearDownTestSuite() { DestroyForms(); }

    void SetUp() override {
        owner = std::make_unique<QObject>();
        old = SetMessageHandler([this](QWidget*, const MessageRequest& m) { messages.push_back(m.text.toStdString()); });
        AKV4872->ClearDeviceList();
        // Far above what the simulator needs: a loaded machine that stalls it for a moment must
        // not turn a late reply into the reply to the next command.
        port().SetReplyTimeOut(300);
        port().SetRxDelimitTime(150);
    }
    void TearDown() override {
        owner.reset();
        if (ATerminal->isVisible()) ATerminal->close();
        if (AConfig->isVisible()) AConfig->close();
        port().Disconnect();
        port().SetFlow(fcNONE);
        SetMessageHandler(old);
    }

    static TComDrvA& port() { return *AKV4872->ComDrv1; }

    std::unique_ptr<SimProcess> StartSim(std::vector<std::string> arguments) {
        auto sim = std::make_unique<SimProcess>(std::move(arguments));
        EXPECT_TRUE(sim->Started()) << sim->Failure();
        port().SetPortName(sim->ComName());
        return sim;
    }

    // The simulator has come back from a hang-up with a new device under its name.
    static bool Returned(const SimProcess& sim) {
        for (const WireEntry& entry : sim.Log())
            if (entry.kind == WireEntry::Kind::Event && entry.bytes.rfind("back ", 0) == 0) return true;
        return false;
    }

    // Confirms the range and runs the scan until its progress dialog closes; `whileRunning`
    // runs once the progress dialog shows.
    void Scan(const char* start, const char* stop, std::function<void()> whileRunning = {}) {
        When(owner.get(), [] { return ASearch->isVisible(); }, [start, stop] {
            ASearch->CEdit1->SetText(start);
            ASearch->CEdit2->SetText(stop);
            ASearch->Button1->click();
        });
        When(owner.get(), [] { return ASearchStatus->isVisible(); }, [whileRunning] {
            if (whileRunning) whileRunning();
        });
        AKV4872->SpeedButton4Click();
        RunUntil([] { return !port().Connected(); }, 5s);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 1; row < AKV4872->StringGrid1->RowCount(); ++row) {
            const std::string address = AKV4872->DeviceTable->GetCell(dcAddress, row);
            if (!address.empty())
                names.push_back(address + ":" + AKV4872->DeviceTable->GetCell(dcModuleName, row));
        }
        return names;
    }

    void OpenConfig(std::uint8_t address) {
        AConfig->AttachPort(port());
        AConfig->SetModuleName("4872");
        AConfig->Sequencer->DeviceAddress = address;
        AConfig->Sequencer->UseCheckSum = false;
        AConfig->ShowCheckSumOption = true;
        AConfig->show();
    }
    bool ConfigAtRest() {
        return RunUntil([] {
            return !AConfig->Sequencer->ReadRequested && !AConfig->Sequencer->WriteRequested && AConfig->Sequencer->ActiveSequence == TConfigSequencer::sqIdle;
        });
    }

    void OpenTerminal() {
        ATerminal->AttachPort(AKV4872->ComDrv1);
        ATerminal->ShowCheckSumOption = true;
        ATerminal->show();
    }
    void Send(const QString& command) {
        ATerminal->Edit1->setText(command);
        ATerminal->Button1->click();
    }

    std::unique_ptr<QObject> owner;
    std::vector<std::string> messages;
    MessageHandler old;
};

// ---------------------------------------------------------------------------------------------
// The far end hangs up, and comes back.

TEST_F(FaultTest, HangUpInTheMiddleOfAScanIsToldOnceAndTheNextScanWorks) {
    auto sim = StartSim({"--module", "addr=1", "--module", "addr=40"});
    Scan("0", "255", [&] { When(owner.get(), [&] { return sim->Received().find("$05M") != std::string::npos; },
                                [&] { sim->Control("hangup 1500"); }); });
    EXPECT_FALSE(ASearchStatus->isVisible());
    EXPECT_FALSE(port().Connected());
    EXPECT_EQ(messages, std::vector<std::string>{sim->ComName() + " was disconnected!!"});
    EXPECT_EQ(Names(), std::vector<std::string>{"1:4872"}); // what was found stays
    EXPECT_LT(CpuShareWhileIdle(), NoBusyLoop);

    ASSERT_TRUE(RunUntil([&] { return Returned(*sim); }));
    messages.clear();
    Scan("0", "45");
    EXPECT_EQ(Names(), (std::vector<std::string>{"1:4872", "40:4872"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FaultTest, HangUpUnderAnOpenConfigurationDialogIsToldOnceAndItOpensAgainAfterwards) {
    auto sim = StartSim({"--module", "addr=5"});
    OpenConfig(5);
    ASSERT_TRUE(ConfigAtRest());
    ASSERT_TRUE(messages.empty());
    ASSERT_TRUE(sim->Control("hangup 1500"));
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    EXPECT_LT(CpuShareWhileIdle(), NoBusyLoop);
    EXPECT_EQ(messages, std::vector<std::string>{"Device Disconnect !!"});
    EXPECT_FALSE(AConfig->isVisible());
    EXPECT_FALSE(port().Connected());

    ASSERT_TRUE(RunUntil([&] { return Returned(*sim); }));
    messages.clear();
    const std::size_t before = sim->Received().size();
    OpenConfig(5);
    ASSERT_TRUE(ConfigAtRest());
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_GT(sim->Received().size(), before);
    EXPECT_EQ(AConfig->AddrCEdit->text(), "5");
}

TEST_F(FaultTest, HangUpDuringRepeatedSendIsToldOnceAndTheSendGoesOnWhenThePortIsBack) {
    auto sim = StartSim({"--module", "addr=1"});
    OpenTerminal();
    ASSERT_TRUE(port().Connected());
    Send("$01M");
    ATerminal->Button2->click();  // "Continue Send"
    ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= 4; }));
    ASSERT_TRUE(sim->Control("hangup 1500"));
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    EXPECT_LT(CpuShareWhileIdle(), NoBusyLoop);
    ASSERT_EQ(messages.size(), 1u);
    // The window stays, and the repeated send waits for the port.
    EXPECT_TRUE(ATerminal->isVisible());
    EXPECT_TRUE(ATerminal->ContinuousSend);

    ASSERT_TRUE(RunUntil([&] { return Returned(*sim); }));
    auto answeredAfterReturn = [&] {
        const QStringList lines = LogLines(*ATerminal);
        int back = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith("is back and open again.")) back = i;
        for (int i = back + 1; back >= 0 && i < lines.size(); ++i)
            if (lines[i].endsWith("-->!014872")) return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(answeredAfterReturn, 30s)) << LogLines(*ATerminal).join('\n').toStdString();
    EXPECT_EQ(messages.size(), 1u);
    ATerminal->Button2->click();  // "Stop"
    EXPECT_FALSE(ATerminal->ContinuousSend);
}

// ---------------------------------------------------------------------------------------------
// The far end holds the port's output back: with software flow control on, a module that sends
// XOFF after its reply stops every later command. Each window tells the user that the command
// did not go out, rather than that the bus fell silent.

class HeldBackTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        sim = StartSim({"--module", "addr=1,extra=\\x13", "--module", "addr=2"});
        port().SetFlow(fcSoftware);
        writeError = sim->ComName() + " write error!!";
    }

    std::unique_ptr<SimProcess> sim;
    std::string writeError;
};

TEST_F(HeldBackTest, TheScanEndsWithAWriteErrorAndKeepsWhatItFound) {
    Scan("0", "3");
    EXPECT_EQ(messages, std::vector<std::string>{writeError});
    EXPECT_EQ(Names(), std::vector<std::string>{"1:4872"});
    EXPECT_EQ(sim->Received(), "\r\r\r$00M\r" + BuildFrame("$00M", true) + "$01M\r");
}

TEST_F(HeldBackTest, TheConfigurationDialogEndsWithAWriteError) {
    OpenConfig(1);
    ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{writeError});
    EXPECT_FALSE(AConfig->isVisible());
    // Module 1's XOFF follows its reply, and the dialog's next command goes as soon as the
    // reply's CR is in: a simulator stalled between the two lets one more command out before
    // the hold. Whatever went out, nothing was sent twice: a held command is not resent.
    const std::string received = sim->Received();
    EXPECT_EQ(received.rfind("$01M\r", 0), 0u) << received;
    std::vector<std::string> commands;
    for (std::size_t start = 0, end; (end = received.find('\r', start)) != std::string::npos; start = end + 1)
        commands.push_back(received.substr(start, end - start));
    std::vector<std::string> unique = commands;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << received;
}

TEST_F(HeldBackTest, TheTerminalLogsAWriteErrorAndTheRepeatedSendStops) {
    OpenTerminal();
    ASSERT_TRUE(port().Connected());
    Send("$01M");
    ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= 2; }));
    ATerminal->Button2->click();  // "Continue Send"
    ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= 4; }));
    RunFor(1200ms);  // more than two repeat intervals
    const QStringList lines = LogLines(*ATerminal);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].endsWith(QString::fromStdString(
        "-->" + writeError + " the port took none of the 5 bytes of the command in 200 ms")))
        << lines[3].toStdString();
    EXPECT_FALSE(ATerminal->ContinuousSend);
    EXPECT_TRUE(ATerminal->Button1->isEnabled());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(sim->Received(), "$01M\r");
}

// ---------------------------------------------------------------------------------------------
// A flood at 115200 bit/s: the windows keep answering, and what the port holds stays bounded.
// KV_FAULT_FLOOD_SECONDS lengthens each flood (30 for the full check).

std::chrono::milliseconds FloodTime() {
    const char* text = std::getenv("KV_FAULT_FLOOD_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

// Each window that waits for a reply tells the flood as noise by itself, and answers all the
// while.
TEST_F(FaultTest, FloodIntoEachWindowIsToldAsNoiseAndLeavesItAnsweringWithBoundedMemory) {
    auto sim = StartSim({"--module", "addr=1", "--baud", "115200"});
    port().SetBaudRateValue(115200);
    struct Restore { ~Restore() { AKV4872->ComDrv1->SetBaudRateValue(9600); } } restore;
    const std::string noise = sim->ComName() + " noise on the line!!";
    ASSERT_TRUE(sim->Control("flood on"));

    // The scan ends at the first probe, with the box, and closes the port.
    Scan("0", "255");
    EXPECT_EQ(messages, std::vector<std::string>{noise});
    EXPECT_FALSE(ASearchStatus->isVisible());
    EXPECT_FALSE(port().Connected());

    // The configuration dialog gives up after its three tries, with the same box.
    messages.clear();
    OpenConfig(1);
    EXPECT_TRUE(RunUntil([] { return !AConfig->isVisible(); }, 30s));
    EXPECT_EQ(messages, std::vector<std::string>{noise});

    // The terminal tells each command's noise on its reply line and keeps the port open; what
    // the port holds stays bounded however long the flood goes on.
    messages.clear();
    OpenTerminal();
    for (int command = 0; command < 2; ++command) {
        const auto lines = LogLines(*ATerminal).size();
        Send("$01M");
        // What flooded in since the last command is told first, then the command and its line.
        ASSERT_TRUE(RunUntil([&] {
            const auto shown = LogLines(*ATerminal);
            return shown.size() >= lines + 2 && shown.back().contains("-->Noise! ");
        }, 30s)) << LogLines(*ATerminal).back().toStdString();
        const auto end = std::chrono::steady_clock::now() + FloodTime();
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_TRUE(Answers(ATerminal));
            EXPECT_LE(static_cast<std::size_t>(port().CountRx()), TComDrvA::RxTextLimit);
            RunFor(200ms);
        }
    }
    EXPECT_TRUE(sim->Control("flood off"));
    ATerminal->close();
    EXPECT_FALSE(port().Connected());
    EXPECT_TRUE(messages.empty());
}

// A reply that never goes quiet ends as noise once it has gone on longer than the longest
// reply can at 9600 bit/s; meanwhile the text holds no more than its limit, its start intact.
TEST(FloodOnThePort, TextStaysWithinItsLimitAndTheReplyEndsAsNoise) {
    FakeTicks ticks{1000};
    auto owned = std::make_unique<FakeCommDevice>();
    FakeCommDevice* device = owned.get();
    TComDrvA com(nullptr, std::move(owned), ticks,
                 [](const std::string& name) -> std::optional<std::string> { return "/dev/fake-" + name; });
    com.SetInBufSize(8192);
    ASSERT_TRUE(com.Connect());
    QSignalSpy ended(&com, &TComDrvA::ReplyEnded);
    ASSERT_TRUE(com.SendString("$01M\r"));
    device->DrainAll();
    com.PollTick();
    const std::string reply = "!014872\r";
    device->Arrive(reply);
    com.PollTick();
    const Tick firstBytes = ticks.Now();
    // A full input buffer every 10 ms, never a pause.
    while (com.Busy() && TicksSince(firstBytes, ticks.Now()) < 1000) {
        device->Arrive(std::string(com.InBufSize(), 'x'));
        ticks.Advance(10);
        com.PollTick();
        ASSERT_LE(static_cast<std::size_t>(com.CountRx()), TComDrvA::RxTextLimit);
    }
    EXPECT_TRUE(com.ReplyNoise());
    EXPECT_FALSE(com.ReplyDone() || com.ReplyTimedOut());
    EXPECT_EQ(ended.count(), 1);
    // At the first look past the bound: 38 characters at 9600 bit/s and three delimit times.
    EXPECT_EQ(ticks.Now() - firstBytes, 200u);
    std::string text;
    ASSERT_TRUE(com.ReadString(text));
    EXPECT_EQ(text.substr(0, reply.size()), reply);
    EXPECT_EQ(text.size(), TComDrvA::RxTextLimit);
}

// ---------------------------------------------------------------------------------------------
// Noise, zero bytes and bytes above 127.

TEST_F(FaultTest, NoiseAndUnusualBytesInRepliesAreShownAsTheyCameOrIgnored) {
    auto sim = StartSim({"--module", R"(addr=2,name=\x00\xff\x80Z)",
                         "--module", "addr=4,garbage=40",
                         "--module", R"(addr=6,name=4872,extra=\x00\xfe\x01)",
                         "--module", R"(addr=8,id=\x00ID\xff\x80)"});
    // The scan lists a four-byte name byte for byte; noise gives no row; bytes after the CR
    // send the module to the second look, which lists it.
    Scan("0", "9");
    // The module with bytes after its CR is found when asked again at the end, after 8, and
    // listed in its place by address.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{std::string("2:\0\xff\x80Z", 6), "6:4872", "8:4872"}));
    EXPECT_EQ(AKV4872->StringGrid1->Cells(0, 1), QString::fromLatin1("[02H]  ??\0\xff\x80Z", 13));
    EXPECT_TRUE(messages.empty());

    // The terminal shows every byte, the unprintable ones as dots.
    OpenTerminal();
    struct Case { const char* command; QString shown; };
    for (const Case& c : {Case{"$02M", "!02...Z"}, Case{"$04M", QString(40, QChar())},
                          Case{"$067", "!06KV4872 SIM"}, Case{"$087", "!08.ID.."}}) {
        const int lines = static_cast<int>(LogLines(*ATerminal).size());
        Send(c.command);
        ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= lines + 2; })) << c.command;
        const QString reply = LogLines(*ATerminal).back();
        const QString text = reply.mid(reply.indexOf("-->") + 3);
        if (c.shown.at(0).isNull()) {
            // Noise, said to be noise: as many characters, all printable.
            ASSERT_TRUE(text.startsWith("noise: ")) << reply.toStdString();
            EXPECT_EQ(text.size(), 47) << reply.toStdString();
            for (QChar character : text) EXPECT_TRUE(character.unicode() >= 32 && character.unicode() <= 126);
        } else {
            EXPECT_EQ(text, c.shown) << c.command;
        }
    }
    ATerminal->close();

    // The configuration dialog takes the identification text as it came; noise counts as no
    // reply and ends the dialog with its message.
    OpenConfig(8);
    ASSERT_TRUE(ConfigAtRest());
    EXPECT_TRUE(messages.empty());
    AConfig->close();
    OpenConfig(4);
    EXPECT_TRUE(RunUntil([] { return !AConfig->isVisible(); }, 30s));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_LT(CpuShareWhileIdle(), NoBusyLoop);
}

// ---------------------------------------------------------------------------------------------
// An adapter that echoes every byte it sends (a two-wire RS-485 adapter with its receiver on).

TEST_F(FaultTest, EchoingAdapterGivesTheSameListDialogAndTerminalAsACleanOne) {
    auto sim = StartSim({"--module", "addr=1", "--module", "addr=3,checksum=1", "--echo"});
    const auto echoNotices = [] {
        const QString shown = AKV4872->statusBar()->currentMessage();
        return AKV4872->statusBar()->isHidden() ? QString() : shown;
    };
    // The echo is found at the first request (the wake-up) and taken off: the list is the
    // clean bus's, and the status line says so.
    Scan("0", "4");
    EXPECT_EQ(Names(), (std::vector<std::string>{"1:4872", "3:4872"}));
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(echoNotices(), "the adapter echoes what it sends; the echo is removed");
    EXPECT_TRUE(AKV4872->NothingFoundNotice->isHidden());

    // The configuration dialog reads the module and checks it as on a clean line.
    OpenConfig(1);
    ASSERT_TRUE(ConfigAtRest());
    EXPECT_EQ(AConfig->ID_CEdit->Text(), "KV4872 SIM");
    EXPECT_TRUE(RunUntil(
        [&] {
            return sim->Received().find("$01M\r", sim->Received().rfind("$012\r")) !=
                   std::string::npos;
        },
        10s))
        << "the check after the read";
    EXPECT_TRUE(messages.empty());
    AConfig->close();
    // The dialog's last check may still be on the line; bytes of it that came after the
    // terminal opened the port would be taken for the terminal's reply, echo or not.
    EXPECT_TRUE(RunUntil([&] {
        const std::string sent = sim->Sent();
        return sent.size() >= 8 && sent.compare(sent.size() - 8, 8, "!014872\r") == 0;
    }));

    // The terminal shows the module's reply, not the command.
    OpenTerminal();
    Send("$01M");
    ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= 2; }));
    EXPECT_TRUE(LogLines(*ATerminal)[1].endsWith("-->!014872"))
        << LogLines(*ATerminal)[1].toStdString();
    ATerminal->close();

    // Told that the adapter does not echo, the scan takes each echo for noise before the answer
    // and finds the modules when it asks again.
    port().SetEchoMode(emNever);
    Scan("0", "4");
    port().SetEchoMode(emAutomatic);
    EXPECT_EQ(Names(), (std::vector<std::string>{"1:4872", "3:4872"}));
}

// ---------------------------------------------------------------------------------------------
// A second program opens the port that the first holds.

TEST_F(FaultTest, SecondProgramOnTheSamePortGetsTheOpenErrorAndTheFirstGoesOn) {
    auto sim = StartSim({"--module", "addr=1"});
    OpenTerminal();
    ASSERT_TRUE(port().Connected());

    // Another process: its open of the same port fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TComDrvA other;
        other.SetPortName(sim->ComName());
        _exit(other.Connect() ? 1 : other.LastErrorKind() == CommError::InUse ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it opened; 2: it failed for another reason";

    // Another main window in this process: the open error box, and nothing else changes.
    {
        TAKV4872 second;
        second.ComDrv1->SetPortName(sim->ComName());
        second.SpeedButton2Click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], sim->ComName() + " open error!!");
    }

    // The first still talks to the bus.
    Send("$01M");
    ASSERT_TRUE(RunUntil([&] { return LogLines(*ATerminal).size() >= 2; }));
    EXPECT_TRUE(LogLines(*ATerminal)[1].endsWith("-->!014872")) << LogLines(*ATerminal)[1].toStdString();
}

}  // namespace
