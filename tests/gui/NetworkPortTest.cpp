// The windows on network ports: ser2net (Debian's package, on loopback) in front of the module
// simulator's pseudo-terminal, and small servers that play a server's wrong ways.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <string>

#include "app/KV4872_F1.h"
#include "ports/NetworkPorts.h"
#include "ports/SerialPortMap.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeSerialServer.h"
#include "support/SeenMessages.h"
#include "support/Ser2netProcess.h"
#include "support/SimProcess.h"
#include "terminal/Terminal.h"

namespace {

QStringList LogLines(const TATerminal& terminal) {
    const QString text = terminal.RichEdit1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// Chooses a network port for the main window's component as the setup dialog does: under the
// name it goes by, or for a new one the name it will be kept under once it has opened.
std::string Choose(TAKV4872& window, const std::string& url) {
    const TNetworkPortName named = NameOfNetworkPort(url);
    EXPECT_FALSE(named.comName.empty()) << named.error;
    window.ComDrv1->SetPortName(named.comName);
    if (!named.kept) window.ComDrv1->PinDevice(url);
    return named.comName;
}

// The COM name that the port list gives the network port, or empty.
std::string ListedAs(const std::string& url) {
    for (const SerialPortEntry& entry : ListSerialPorts())
        if (entry.devicePath == url) return entry.name;
    return {};
}

// The main window (not shown: its first showing would open the port setup) and the terminal,
// as the program has them, with the message boxes collected.
struct Windows {
    Windows() { ATerminal = &terminal; }
    ~Windows() { ATerminal = nullptr; }
    SeenMessages messages;
    TAKV4872 window;
    TATerminal terminal;
};

QProgressDialog* ConnectingBox(QWidget& window) {
    return window.findChild<QProgressDialog*>("ConnectingBox");
}

// The terminal from the main window on an RFC 2217 port: it opens without the window waiting,
// carries commands, tells once that the server went away, and sends again by itself once the
// server is back.
TEST(NetworkPortWindows, TheTerminalCarriesOnWhenTheServerIsBack) {
    if (!Ser2netProcess::Installed())
        GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();
    Windows windows;
    auto& [messages, window, terminal] = windows;
    const std::string comName = Choose(window, server.Rfc2217Url());
    EXPECT_EQ(ListedAs(server.Rfc2217Url()), "") << "kept before it opened";
    window.ComDrv1->SetBaudRateValue(19200);

    QStringList shown;
    bool done = false;
    When(
        &window, [&] { return terminal.isVisible(); },
        [&] {
            terminal.Edit1->setText("$01M");
            QTest::keyClick(terminal.Edit1, Qt::Key_Return);
            EXPECT_TRUE(WaitUntil([&] { return LogLines(terminal).size() >= 2; }));
            server.Stop();
            EXPECT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
            EXPECT_FALSE(terminal.Button1->isEnabled());
            EXPECT_TRUE(server.Start()) << server.Failure();
            EXPECT_TRUE(WaitUntil([&] { return terminal.Button1->isEnabled(); }))
                << "the port did not come back";
            terminal.Edit1->setText("$01M");
            QTest::keyClick(terminal.Edit1, Qt::Key_Return);
            EXPECT_TRUE(WaitUntil([&] { return LogLines(terminal).size() >= 6; }));
            shown = LogLines(terminal);
            terminal.close();
            done = true;
        });
    window.SpeedButton2Click();
    // Nothing waited: the window is back at once and the port opens meanwhile.
    EXPECT_FALSE(window.ComDrv1->Connected());
    ASSERT_TRUE(WaitUntil([&] { return done; }, std::chrono::seconds(60)));
    // The command and its reply, the loss and the return as log lines, the next exchange.
    ASSERT_EQ(shown.size(), 6) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[1].endsWith("-->!014872")) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].contains(QString::fromStdString(comName) + " was disconnected!!") &&
                shown[2].contains("was dropped"))
        << shown[2].toStdString();
    EXPECT_TRUE(shown[3].endsWith(QString::fromStdString(comName) + " is back and open again."))
        << shown[3].toStdString();
    EXPECT_TRUE(shown[5].endsWith("-->!014872")) << shown[5].toStdString();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, QString::fromStdString(comName) + " was disconnected!!");
    EXPECT_TRUE(messages.boxes[0].detail.contains("was dropped"))
        << messages.boxes[0].detail.toStdString();
    // The rate chosen reached the far line.
    bool rateArrived = false;
    for (const WireEntry& entry : sim.Log()) rateArrived |= entry.bytes == "line speed 19200";
    EXPECT_TRUE(rateArrived);
    EXPECT_FALSE(window.ComDrv1->Connected());
    // Kept once it had opened, under the name it was shown under.
    EXPECT_EQ(ListedAs(server.Rfc2217Url()), comName);
}

// A server whose sub-negotiation never ends loses the terminal's port once, in a box and a log
// line that name the server and the fault, instead of eating every reply after it.
TEST(NetworkPortWindows, ASubnegotiationWithoutItsEndIsToldOnceNamingTheServer) {
    SimProcess map({"--module", "addr=1"});  // a port map of this test's own
    ASSERT_TRUE(map.Started()) << map.Failure();
    FakeSerialServer server(FakeSerialServer::Behaviour::CutsSubnegotiation);
    Windows windows;
    auto& [messages, window, terminal] = windows;
    const std::string comName = Choose(window, server.Url("rfc2217"));

    QStringList shown;
    bool done = false;
    When(
        &window, [&] { return terminal.isVisible() && terminal.Button1->isEnabled(); },
        [&] {
            terminal.Edit1->setText("$01M");
            QTest::keyClick(terminal.Edit1, Qt::Key_Return);
            EXPECT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
            QTest::qWait(100);
            shown = LogLines(terminal);
            terminal.close();
            done = true;
        });
    window.SpeedButton2Click();
    ASSERT_TRUE(WaitUntil([&] { return done; }, std::chrono::seconds(60)));
    const QString fault = QString("127.0.0.1:%1 broke the telnet protocol: a telnet "
                                  "sub-negotiation (option 44, command 107)")
                              .arg(server.Port());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, QString::fromStdString(comName) + " was disconnected!!");
    EXPECT_TRUE(messages.boxes[0].detail.contains(fault)) << messages.boxes[0].detail.toStdString();
    // The command, its end, and the loss with its reason.
    ASSERT_GE(shown.size(), 3) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[1].endsWith("-->" + QString::fromStdString(comName) + " was disconnected!!"));
    EXPECT_TRUE(shown[2].contains(QString::fromStdString(comName) + " was disconnected!!") &&
                shown[2].contains(fault))
        << shown.join('\n').toStdString();
}

// A server that is not there is one open error box with the reason; one that takes the
// connection and never answers can be given up with Cancel, and nothing more is said. Neither
// is kept under a COM name, and the local port keeps its own.
TEST(NetworkPortWindows, AnOpeningThatFailsIsOneBoxAndOneThatHangsCanBeCancelled) {
    SimProcess map({"--module", "addr=1"});  // a port map of this test's own
    ASSERT_TRUE(map.Started()) << map.Failure();
    Windows windows;
    auto& [messages, window, terminal] = windows;

    const std::vector<SerialPortEntry> before = ListSerialPorts();
    const std::string refusingUrl = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    const std::string refusing = Choose(window, refusingUrl);
    window.SpeedButton2Click();
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    EXPECT_EQ(messages.boxes[0].text, QString::fromStdString(refusing) + " open error!!");
    EXPECT_TRUE(messages.boxes[0].detail.contains("refused the connection"))
        << messages.boxes[0].detail.toStdString();
    EXPECT_FALSE(terminal.isVisible());

    FakeSerialServer silent(FakeSerialServer::Behaviour::Silent);
    Choose(window, silent.Url("rfc2217"));
    window.SpeedButton2Click();
    ASSERT_TRUE(
        WaitUntil([&] { return ConnectingBox(window) && ConnectingBox(window)->isVisible(); }));
    EXPECT_TRUE(
        ConnectingBox(window)->labelText().contains(QString::fromStdString(silent.Url("rfc2217"))));
    ASSERT_TRUE(WaitUntil([&] { return silent.HasClient(); }));
    QPushButton* cancel = ConnectingBox(window)->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_FALSE(window.ComDrv1->ConnectPending());
    QTest::qWait(200);
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_FALSE(terminal.isVisible());
    EXPECT_FALSE(window.ComDrv1->Connected());
    EXPECT_EQ(ListedAs(refusingUrl), "");
    EXPECT_EQ(ListedAs(silent.Url("rfc2217")), "");
    const std::vector<SerialPortEntry> after = ListSerialPorts();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].devicePath, before[i].devicePath);
    }
}

}  // namespace
