// kv4872-cli on network ports: ser2net (Debian's package, on loopback) in front of the module
// simulator's pseudo-terminal, as an RFC 2217 port and as a raw TCP port.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliRun.h"
#include "protocol/Frame.h"
#include "support/FakeSerialServer.h"
#include "support/Ser2netProcess.h"
#include "support/SimProcess.h"

namespace {

#define SKIP_WITHOUT_SER2NET()        \
    if (!Ser2netProcess::Installed()) \
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)"

bool LoggedLineSpeed(const SimProcess& sim, const std::string& speed) {
    for (const WireEntry& entry : sim.Log())
        if (entry.kind == WireEntry::Kind::Event && entry.bytes == "line speed " + speed)
            return true;
    return false;
}

TEST(CliNetwork, EverySubcommandWorksThroughBothKindsOfPort) {
    SKIP_WITHOUT_SER2NET();
    SimProcess sim(
        {"--module", "addr=1,name=4872,checksum=0", "--module", "addr=5,id=Pump,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();

    std::string id = "Pump";
    for (const std::string& url : {server.Rfc2217Url(), server.RawUrl()}) {
        SCOPED_TRACE(url);
        const CliRun scan = Cli({"scan", url, "--to", "6"});
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_EQ(Lines(scan.out), (std::vector<std::string>{"  1  01H  4872  9600",
                                                             "  5  05H  4872  9600  checksum"}));

        const CliRun read = Cli({"read", url, "5", "--checksum"});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_NE(read.out.find("id=" + id + "\n"), std::string::npos) << read.out;

        id = url.substr(0, 3) == "tcp" ? "Raw" : "Telnet";
        const CliRun write = Cli({"write", url, "5", "--checksum", "--set", "id=" + id});
        EXPECT_EQ(write.status, 0) << write.err;
        EXPECT_NE(write.out.find("id=" + id + "\n"), std::string::npos) << write.out;

        const CliRun send = Cli({"send", url, "$01M"});
        EXPECT_EQ(send.status, 0) << send.err;
        EXPECT_NE(send.out.find("!014872"), std::string::npos) << send.out;
    }

    // Each network port was kept under a COM name of its own, which stands for it from then on.
    const CliRun ports = Cli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    std::string comName, rawLine;
    for (const std::string& line : Lines(ports.out)) {
        if (line.find(server.Rfc2217Url()) != std::string::npos)
            comName = line.substr(0, line.find(' '));
        if (line.find(server.RawUrl()) != std::string::npos) rawLine = line;
    }
    ASSERT_FALSE(comName.empty()) << ports.out;
    EXPECT_NE(rawLine.find("network port, raw TCP"), std::string::npos) << ports.out;
    const CliRun byName = Cli({"send", comName, "$01M"});
    EXPECT_EQ(byName.status, 0) << byName.err;
}

TEST(CliNetwork, TheRateChosenArrivesAtTheFarLineOnAnRfc2217Port) {
    SKIP_WITHOUT_SER2NET();
    SimProcess sim({"--module", "addr=1", "--baud", "19200"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();
    const CliRun scan = Cli({"scan", server.Rfc2217Url(), "--to", "1", "--baud", "19200"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(Lines(scan.out), std::vector<std::string>{"  1  01H  4872  19200"});
    EXPECT_TRUE(LoggedLineSpeed(sim, "19200"));
}

TEST(CliNetwork, AServerThatStopsDuringAScanIsOneMessage) {
    SKIP_WITHOUT_SER2NET();
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();
    std::thread stopper([&] {
        // Once the scan is under way (its probes reach the line).
        sim.WaitFor([&] { return sim.Received().find("$05M") != std::string::npos; },
                    std::chrono::seconds(60));
        server.Terminate();
    });
    const CliRun scan = Cli({"scan", server.Rfc2217Url()});
    stopper.join();
    EXPECT_EQ(scan.status, 3) << scan.err;
    const std::string disconnected = " was disconnected!!";
    EXPECT_NE(scan.err.find(disconnected), std::string::npos) << scan.err;
    EXPECT_EQ(scan.err.find(disconnected), scan.err.rfind(disconnected)) << scan.err;
    EXPECT_NE(scan.err.find("was dropped"), std::string::npos) << scan.err;
}

TEST(CliNetwork, EachFailureOfTheServerEndsWithThePortStatusAndSaysWhy) {
    // The network ports named here are kept in a port map of this test's own.
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(RefusingPort());
    struct Case {
        const char* what;
        std::string url;
        const char* says;
    };
    const Case cases[] = {
        {"refused", refused, "refused the connection"},
        {"unknown host", "tcp://kv4872-gateway.invalid:2001",
         "unknown host kv4872-gateway.invalid"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli({"send", c.url, "$01M"});
        EXPECT_EQ(run.status, 3) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(" open error!!"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
    const CliRun typo = Cli({"send", "rfc2217://host", "$01M"});
    EXPECT_EQ(typo.status, 2) << typo.err;
    qunsetenv("KV4872_PORT_MAP");
}

// Nobody answers behind a serial server: the server's side, which no wire at this end shows,
// is named first (on a raw port the rate is the server's), the wiring behind it after.
TEST(CliNetwork, APortThatNeverAnswersIsPointedAtItsServerBeforeTheWiring) {
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    // Its connections wait in the kernel's queue unread: the bytes sent are never answered.
    FakeSerialServer raw(FakeSerialServer::Behaviour::Raw);
    const std::string rawServer = "the serial server 127.0.0.1:" + std::to_string(raw.Port()) +
                                  ": on a tcp:// port the baud rate is the server's own";
    struct Case {
        std::vector<std::string> arguments;
        std::string first, then;
    };
    std::vector<Case> cases = {
        {{"read", raw.Url("tcp"), "9"}, "Check first " + rawServer, "and the wiring behind the server."},
        {{"scan", raw.Url("tcp"), "--from", "8", "--to", "9"}, "The most likely causes:\n- " + rawServer,
         "- the wiring behind the server: A and B swapped"},
    };
    std::optional<SimProcess> sim;
    std::optional<Ser2netProcess> server;
    if (Ser2netProcess::Installed()) {
        sim.emplace(std::vector<std::string>{"--module", "addr=1"});
        ASSERT_TRUE(sim->Started()) << sim->Failure();
        server.emplace(sim->DevicePath());
        ASSERT_TRUE(server->Start()) << server->Failure();
        const std::string url = server->Rfc2217Url();
        cases.push_back({{"read", url, "9"},
                         "Check first the serial server " + url.substr(url.find("//") + 2) +
                             ": the device it serves on that port may not be the bus",
                         "and the wiring behind the server."});
    }
    for (const Case& c : cases) {
        const CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 4) << run.err;
        const auto first = run.err.find(c.first);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.then, first), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("RS-485 transceiver is switched by RTS"), std::string::npos) << run.err;
    }
    qunsetenv("KV4872_PORT_MAP");
}

}  // namespace
