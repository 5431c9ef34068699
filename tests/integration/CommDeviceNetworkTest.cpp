// The serial component on network ports, against small servers on loopback that play a serial
// server's right and wrong ways.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <optional>

#include "platform/CommDeviceNetwork.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeSerialServer.h"

namespace {

using Behaviour = FakeSerialServer::Behaviour;

// A port named COM9 that stands for `url`, with a short opening limit so that the time-outs
// come quickly.
std::unique_ptr<TComDrvA> PortFor(const std::string& url, unsigned openLimitMs = 1500) {
    // The resolver ignores the port name it is given and answers with the URL for each one. It
    // holds its own copy of the string, because the port outlives the reference passed to this
    // call.
    auto port = std::make_unique<TComDrvA>(
        nullptr, CreateNetworkCommDevice(openLimitMs), SystemTicks(),
        [url](const std::string&) { return std::optional<std::string>(url); });
    port->SetPortName("COM9");
    return port;
}

// Opens as a window does; true when it opened.
bool OpenInBackground(TComDrvA& port) {
    // The spy is attached before the opening starts, so an ending reported early is counted as
    // well.
    QSignalSpy ended(&port, &TComDrvA::ConnectEnded);
    const TComDrvA::TConnecting first = port.BeginConnect();
    EXPECT_EQ(first, TComDrvA::TConnecting::Opening) << "a network port opens in the background";
    EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    EXPECT_EQ(ended.count(), 1);
    // The count comes first in this chain: after a wait that ran out the spy is empty, and at(0)
    // must not be reached. The first argument of ConnectEnded is the outcome, and the port itself
    // has to agree with it.
    return ended.count() == 1 && ended.at(0).at(0).toBool() && port.Connected();
}

// One frame goes out and one reply comes back in each of three combinations: RFC 2217 and raw over
// IPv4, and RFC 2217 over IPv6.
TEST(NetworkPort, CarriesEveryByteBothWaysOnBothKindsAndBothAddressFamilies) {
    struct Case {
        Behaviour kind;
        bool ipv6;
    };
    for (const auto [kind, ipv6] : {Case{Behaviour::Rfc2217, false}, Case{Behaviour::Raw, false},
                                    Case{Behaviour::Rfc2217, true}}) {
        FakeSerialServer server(kind, ipv6);
        auto port = PortFor(server.Url(kind == Behaviour::Raw ? "tcp" : "rfc2217"));
        port->SetBaudRateValue(19200);
        ASSERT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
        // Plain TCP has no way to carry line settings, so only an RFC 2217 server can have been
        // told the rate.
        if (kind == Behaviour::Rfc2217) {
            EXPECT_EQ(server.LastRate(), 19200u);
        }

        // The length is given because the frame holds a NUL; without it the string would end after
        // two bytes. The 0xff is telnet's escape byte, which is doubled on the wire of an RFC 2217
        // connection and sent as it is on a raw one. The server must end up with the same five
        // bytes either way.
        const std::string frame("A\xff\x00Z\r", 5);
        ASSERT_TRUE(port->SendString(frame));
        ASSERT_TRUE(WaitUntil([&] { return server.Received() == frame; }))
            << server.Received().size();
        server.Send("x\xffy\r");
        ASSERT_TRUE(WaitUntil([&] { return port->ReplyDone(); }));
        std::string reply;
        port->ReadString(reply);
        EXPECT_EQ(reply, "x\xffy\r");
        port->Disconnect();
    }
}

// Each row is opened twice, first through BeginConnect and then through Connect, and both attempts
// have to end with the same kind of error.
TEST(NetworkPort, EachFailureSaysWhyWithoutWaitingForTheWindow) {
    struct Case {
        const char* what;
        Behaviour behaviour;
        std::string url;  // empty: the server's own, RFC 2217
        CommError kind;
        const char* text;
    };
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(RefusingPort());
    const Case cases[] = {
        {"refused", Behaviour::Raw, refused, CommError::NotFound, "refused the connection"},
        {"unknown host", Behaviour::Raw, "rfc2217://kv4872-bus.invalid:7000", CommError::NotFound,
         "unknown host kv4872-bus.invalid"},
        {"accepts and never answers", Behaviour::Silent, "", CommError::Timeout,
         "took the connection but did not answer the serial settings"},
        {"noise and broken sequences", Behaviour::Noise, "", CommError::Timeout,
         "did not answer the serial settings"},
        {"keeps its own rate", Behaviour::KeepsRate, "", CommError::NotSupported,
         "the server does not take 19200 bit/s (it answered 9600)"},
        {"no COM port option", Behaviour::NoComPort, "", CommError::NotSupported,
         "no RFC 2217 on this port"},
        {"a sub-negotiation without its end", Behaviour::CutsWhileOpening, "", CommError::Other,
         "broke the telnet protocol: a telnet sub-negotiation (option 44, command 107)"},
    };
    for (const Case& c : cases) {
        // A server is started for every row, but the first two rows carry a URL of their own and
        // never connect to it.
        FakeSerialServer server(c.behaviour);
        auto port = PortFor(c.url.empty() ? server.Url("rfc2217") : c.url, 800);
        // The rate has to differ from the 9600 that the rate-keeping server answers, or that row
        // would have nothing to refuse.
        port->SetBaudRateValue(19200);
        // The helper's own checks count here too: even a refused connection must first report
        // Opening and then end through exactly one ConnectEnded.
        EXPECT_FALSE(OpenInBackground(*port)) << c.what;
        EXPECT_FALSE(port->Connected()) << c.what;
        EXPECT_EQ(port->LastErrorKind(), c.kind) << c.what << ": " << port->LastErrorText();
        EXPECT_NE(port->LastErrorText().find(c.text), std::string::npos)
            << c.what << ": " << port->LastErrorText();
        // This fails only for an empty advice on an error other than NotSupported. A Timeout
        // without advice fails, while a NotSupported without advice passes.
        EXPECT_FALSE(port->LastErrorAdvice().empty() && c.kind != CommError::NotSupported)
            << c.what;
        // Connect never waits: it starts the same opening, which ends the same way.
        QSignalSpy ended(port.get(), &TComDrvA::ConnectEnded);
        // False here means "not open yet" and not "failed"; ConnectPending on the next line tells
        // the two apart.
        EXPECT_FALSE(port->Connect()) << c.what;
        EXPECT_TRUE(port->ConnectPending()) << c.what;
        EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; })) << c.what;
        EXPECT_FALSE(port->Connected()) << c.what;
        EXPECT_EQ(port->LastErrorKind(), c.kind) << c.what;
    }
}

TEST(NetworkPort, ARawPortTakesNoiseAsData) {
    FakeSerialServer server(Behaviour::Noise);
    auto port = PortFor(server.Url("tcp"));
    ASSERT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
    ASSERT_TRUE(port->SendString("?"));
    EXPECT_TRUE(WaitUntil([&] { return port->ReplyDone(); }));
    // The server's answer starts with what would be telnet commands on an RFC 2217 port.
    std::string reply;
    ASSERT_TRUE(port->ReadString(reply));
    // Read as telnet, the first two bytes would shrink to a single 0xff and the next two would
    // open a sub-negotiation. Finding all four shows that a raw port leaves the stream undecoded.
    EXPECT_EQ(reply.substr(0, 4), "\xff\xff\xff\xfa");
}

TEST(NetworkPort, AConnectionDroppedWhileOpenIsALostDeviceReportedOnce) {
    FakeSerialServer server(Behaviour::Rfc2217);
    auto port = PortFor(server.Url("rfc2217"));
    ASSERT_TRUE(OpenInBackground(*port));
    QSignalSpy lost(port.get(), &TComDrvA::DeviceLost);
    QSignalSpy ended(port.get(), &TComDrvA::ReplyEnded);
    // A request has to be out when the connection drops, so that the loss has something to end.
    ASSERT_TRUE(port->SendString("$01M\r"));
    server.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return lost.count() > 0; }));
    // The event loop runs on for a moment so that a second report, if there were one, would show
    // in the counts below.
    QTest::qWait(100);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(ended.count(), 1);
    // A request cut short by the loss of the port counts as timed out, not as done.
    EXPECT_TRUE(port->ReplyTimedOut());
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->LastErrorKind(), CommError::DeviceLost);
    EXPECT_NE(port->LastErrorText().find("was dropped"), std::string::npos)
        << port->LastErrorText();
    // The server takes connections again: the port opens again.
    EXPECT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
}

// Past its bound, or once it has stayed open too long, nothing tells the sub-negotiation's
// payload from data: the port is lost, once, with a text that names the server, rather than
// eat every reply after it.
TEST(NetworkPort, ASubnegotiationWithoutItsEndLosesThePortOnceNamingTheServer) {
    struct Case {
        const char* what;
        std::string cut;  // the sub-negotiation's start; the module's reply follows
        const char* fault;
    };
    // The two rows reach different limits. In the first, the reply that follows the cut runs on
    // past the 5-byte bound; in the second, the bound is not what ends it, but the 2000 ms limit.
    const Case cases[] = {
        {"a modem state notification, past its bound", {'\xff', '\xfa', 44, 107, '0'},
         "a telnet sub-negotiation (option 44, command 107) went on past 5 bytes without its end"},
        {"a signature, open too long", {'\xff', '\xfa', 44, 100, 's', 'e', 'r'},
         "a telnet sub-negotiation (option 44, command 100) stayed open for 2000 ms without its "
         "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSerialServer server(Behaviour::CutsSubnegotiation);
        // The cut is set before the port connects. The opening itself must still succeed, since
        // the fault is meant to strike during a request.
        server.SetCut(c.cut);
        auto port = PortFor(server.Url("rfc2217"));
        ASSERT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
        QSignalSpy lost(port.get(), &TComDrvA::DeviceLost);
        QSignalSpy ended(port.get(), &TComDrvA::ReplyEnded);
        port->SetReplyTimeOut(10000);  // the loss ends the request, not its time-out
        ASSERT_TRUE(port->SendString("$01M\r"));
        // Both signals are awaited, so the checks do not depend on which of them comes first.
        ASSERT_TRUE(WaitUntil([&] { return lost.count() > 0 && ended.count() > 0; }));
        QTest::qWait(100);
        EXPECT_EQ(lost.count(), 1);
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(port->ReplyDone());
        EXPECT_FALSE(port->Connected());
        EXPECT_EQ(port->LastErrorKind(), CommError::DeviceLost);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the text must begin with the server's address.
        EXPECT_EQ(port->LastErrorText().rfind("127.0.0.1:" + std::to_string(server.Port()) +
                                                  " broke the telnet protocol: " + c.fault,
                                              0),
                  0u)
            << port->LastErrorText();
        EXPECT_NE(port->LastErrorAdvice().find("RFC 2217"), std::string::npos);
    }
}

// A server that sends without end: the device keeps no more than its bound however much comes,
// and a request on it ends as noise.
TEST(NetworkPort, AFloodIsHeldAtTheInputBoundAndARequestOnItEndsAsNoise) {
    FakeSerialServer server(Behaviour::Floods);
    // The device is used without TComDrvA at first, since the component would read the input and
    // keep the queue from filling.
    const auto device = CreateNetworkCommDevice(1500);
    // Empty means that the opening has not ended; a value says how it ended. Open returning true
    // only means that the attempt has started.
    std::optional<bool> opened;
    CommDevice::Listener listener;
    listener.readable = [] {};
    listener.openEnded = [&](bool result) { opened = result; };
    device->SetListener(listener);
    ASSERT_TRUE(device->Open(server.Url("tcp")));
    ASSERT_TRUE(WaitUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened) << device->LastError().text;
    // Nobody reads meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return server.Flooded() > 64 * NetworkInputLimit; }))
        << server.Flooded();
    QueueCounts counts;
    ASSERT_TRUE(device->GetQueueCounts(counts));
    // Without this check an empty queue would satisfy the upper bound and prove nothing.
    EXPECT_GT(counts.input, 0u);
    EXPECT_LE(counts.input, NetworkInputLimit);
    device->Close();

    auto port = PortFor(server.Url("tcp"));
    ASSERT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
    QSignalSpy ended(port.get(), &TComDrvA::ReplyEnded);
    ASSERT_TRUE(port->SendString("$01M\r"));
    ASSERT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    // Noise ends the request but not the connection, and the text kept by the component has a
    // limit of its own, apart from the device's.
    EXPECT_TRUE(port->ReplyNoise());
    EXPECT_TRUE(port->Connected());
    EXPECT_LE(static_cast<std::size_t>(port->CountRx()), TComDrvA::RxTextLimit);
}

TEST(NetworkPort, AnOpeningGivenUpSaysNothingMore) {
    FakeSerialServer server(Behaviour::Silent);
    auto port = PortFor(server.Url("rfc2217"), 300);
    QSignalSpy ended(port.get(), &TComDrvA::ConnectEnded);
    EXPECT_EQ(port->BeginConnect(), TComDrvA::TConnecting::Opening);
    EXPECT_TRUE(port->ConnectPending());
    port->CancelConnect();
    EXPECT_FALSE(port->ConnectPending());
    // The wait is well past the 300 ms opening limit, so a time-out still running after the cancel
    // would have fired by now and been counted.
    QTest::qWait(800);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_FALSE(port->Connected());
}

}  // namespace
