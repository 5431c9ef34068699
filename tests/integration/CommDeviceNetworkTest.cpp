// The serial component on network ports, against small servers on loopback that play a serial
// server's right and wrong ways.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "platform/CommDeviceNetwork.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/FakeSerialServer.h"

namespace {

using Behaviour = FakeSerialServer::Behaviour;

// A port named COM9 that stands for `url`, with a short opening limit so that the time-outs
// come quickly.
std::unique_ptr<TComDrvA> PortFor(const std::string& url, unsigned openLimitMs = 1500) {
    auto port = std::make_unique<TComDrvA>(
        nullptr, CreateNetworkCommDevice(openLimitMs), SystemTicks(),
        [url](const std::string&) { return std::optional<std::string>(url); });
    port->SetPortName("COM9");
    return port;
}

// Opens as a window does; true when it opened.
bool OpenInBackground(TComDrvA& port) {
    QSignalSpy ended(&port, &TComDrvA::ConnectEnded);
    const TComDrvA::TConnecting first = port.BeginConnect();
    EXPECT_EQ(first, TComDrvA::TConnecting::Opening) << "a network port opens in the background";
    EXPECT_TRUE(WaitUntil([&] { return ended.count() > 0; }));
    EXPECT_EQ(ended.count(), 1);
    return ended.count() == 1 && ended.at(0).at(0).toBool() && port.Connected();
}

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
        if (kind == Behaviour::Rfc2217) {
            EXPECT_EQ(server.LastRate(), 19200u);
        }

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
    };
    for (const Case& c : cases) {
        FakeSerialServer server(c.behaviour);
        auto port = PortFor(c.url.empty() ? server.Url("rfc2217") : c.url, 800);
        port->SetBaudRateValue(19200);
        EXPECT_FALSE(OpenInBackground(*port)) << c.what;
        EXPECT_FALSE(port->Connected()) << c.what;
        EXPECT_EQ(port->LastErrorKind(), c.kind) << c.what << ": " << port->LastErrorText();
        EXPECT_NE(port->LastErrorText().find(c.text), std::string::npos)
            << c.what << ": " << port->LastErrorText();
        EXPECT_FALSE(port->LastErrorAdvice().empty() && c.kind != CommError::NotSupported)
            << c.what;
        // Connect never waits: it starts the same opening, which ends the same way.
        QSignalSpy ended(port.get(), &TComDrvA::ConnectEnded);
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
    ASSERT_TRUE(WaitUntil([&] { return port->CountRx() > 0; }));
    ASSERT_TRUE(port->SendString("?"));
    EXPECT_TRUE(WaitUntil([&] { return port->ReplyDone(); }));
}

TEST(NetworkPort, AConnectionDroppedWhileOpenIsALostDeviceReportedOnce) {
    FakeSerialServer server(Behaviour::Rfc2217);
    auto port = PortFor(server.Url("rfc2217"));
    ASSERT_TRUE(OpenInBackground(*port));
    QSignalSpy lost(port.get(), &TComDrvA::DeviceLost);
    QSignalSpy ended(port.get(), &TComDrvA::ReplyEnded);
    ASSERT_TRUE(port->SendString("$01M\r"));
    server.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return lost.count() > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(port->ReplyTimedOut());
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->LastErrorKind(), CommError::DeviceLost);
    EXPECT_NE(port->LastErrorText().find("was dropped"), std::string::npos)
        << port->LastErrorText();
    // The server takes connections again: the port opens again.
    EXPECT_TRUE(OpenInBackground(*port)) << port->LastErrorText();
}

TEST(NetworkPort, AnOpeningGivenUpSaysNothingMore) {
    FakeSerialServer server(Behaviour::Silent);
    auto port = PortFor(server.Url("rfc2217"), 300);
    QSignalSpy ended(port.get(), &TComDrvA::ConnectEnded);
    EXPECT_EQ(port->BeginConnect(), TComDrvA::TConnecting::Opening);
    EXPECT_TRUE(port->ConnectPending());
    port->CancelConnect();
    EXPECT_FALSE(port->ConnectPending());
    QTest::qWait(800);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_FALSE(port->Connected());
}

}  // namespace
