// kv4872-cli on network ports: ser2net (Debian's package, on loopback) in front of the module
// simulator's pseudo-terminal, as an RFC 2217 port and as a raw TCP port.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
        EXPECT_NE(scan.err.find(url + " is kept as COM10"), std::string::npos) << scan.err;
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

    // Each network port was kept under a COM name of its own, above the local ports, which
    // stands for it from then on.
    const CliRun ports = Cli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    std::string comName, rawLine;
    for (const std::string& line : Lines(ports.out)) {
        if (line.find(server.Rfc2217Url()) != std::string::npos)
            comName = line.substr(0, line.find(' '));
        if (line.find(server.RawUrl()) != std::string::npos) rawLine = line;
    }
    EXPECT_EQ(comName, "COM100") << ports.out;
    EXPECT_EQ(rawLine.substr(0, 7), "COM101 ") << ports.out;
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

// A server that cannot be reached ends with the port's status and says why; it is not kept
// under a COM name, so the name it was shown under is still free and the local port keeps its
// own.
TEST(CliNetwork, EachFailureOfTheServerEndsWithThePortStatusAndSaysWhy) {
    SimProcess sim({"--module", "addr=1"}, "COM1");  // a local port, in a port map of its own
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const CliRun before = Cli({"ports"});
    ASSERT_EQ(before.status, 0) << before.err;
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(RefusingPort());
    struct Case {
        const char* what;
        std::string url;
        const char* says;
    };
    const Case cases[] = {
        {"refused", refused, "refused the connection"},
        {"refused again", refused, "refused the connection"},
        {"unknown host", "tcp://kv4872-gateway.invalid:2001",
         "unknown host kv4872-gateway.invalid"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli({"send", c.url, "$01M"});
        EXPECT_EQ(run.status, 3) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.rfind("kv4872-cli: COM100 open error!!\n", 0), 0u) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.url + " is not kept under a COM name, since it did not open."),
                  std::string::npos)
            << c.what << ": " << run.err;
    }
    const CliRun typo = Cli({"send", "rfc2217://host", "$01M"});
    EXPECT_EQ(typo.status, 2) << typo.err;

    const CliRun after = Cli({"ports"});
    EXPECT_EQ(after.out, before.out);
    const CliRun local = Cli({"send", "COM1", "$01M"});
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.out.find("!014872"), std::string::npos) << local.out;
}

// With every name of the network ports' range taken, a new network port is refused before
// anything is sent, with what to do; every local port is still listed and works.
TEST(CliNetwork, AFullRangeRefusesTheNewPortAndKeepsEveryLocalPort) {
    SimProcess sim({"--module", "addr=1"}, "COM1");
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    for (int number = 100; number <= 256; ++number)
        std::filesystem::create_symlink("tcp://bus" + std::to_string(number) + ".invalid:2001",
                                        sim.PortMapDirectory() + "/COM" + std::to_string(number));
    const std::string url = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    const CliRun run = Cli({"send", url, "$01M"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(url + ": no COM name is left for another network port: COM100 to "
                                 "COM256 all stand for network ports. Remove one"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("open error!!"), std::string::npos) << run.err;

    const CliRun ports = Cli({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    const auto listed = Lines(ports.out);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().substr(0, 7 + sim.DevicePath().size() + 1),
              "COM1   " + sim.DevicePath() + " ")
        << ports.out;
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string& line) { return line.find("://") != std::string::npos; }),
              157)
        << ports.out;
    const CliRun local = Cli({"send", "COM1", "$01M"});
    EXPECT_EQ(local.status, 0) << local.err;
}

}  // namespace
