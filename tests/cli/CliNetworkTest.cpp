// kv4872-cli on network ports: ser2net (Debian's package, on loopback) in front of the module
// simulator's pseudo-terminal, as an RFC 2217 port and as a raw TCP port.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include "cli/CliRun.h"
#include "protocol/Frame.h"
#include "support/FakeSerialServer.h"
#include "support/Ser2netProcess.h"
#include "support/SimProcess.h"

namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and the test would run on. The caller's semicolon ends the
// statement.
#define SKIP_WITHOUT_SER2NET()        \
    if (!Ser2netProcess::Installed()) \
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)"

// The text must match an event entry as a whole, so "9600" is not taken for "19200", and bytes
// that merely passed over the line do not count.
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

    // Each run connects anew once the server has let the device go after the last one.
    const auto CliAnew = [&server](std::vector<std::string> arguments) {
        EXPECT_TRUE(server.WaitUntilDeviceFree());
        return ::Cli(std::move(arguments));
    };
    std::string id = "Pump";
    for (const std::string& url : {server.Rfc2217Url(), server.RawUrl()}) {
        SCOPED_TRACE(url);
        const CliRun scan = CliAnew({"scan", url, "--to", "6"});
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_NE(scan.err.find(url + " is kept as COM10"), std::string::npos) << scan.err;
        EXPECT_EQ(Lines(scan.out), (std::vector<std::string>{"  1  01H  4872  9600",
                                                             "  5  05H  4872  9600  checksum"}));

        const CliRun read = CliAnew({"read", url, "5", "--checksum"});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_NE(read.out.find("id=" + id + "\n"), std::string::npos) << read.out;

        id = url.substr(0, 3) == "tcp" ? "Raw" : "Telnet";
        const CliRun write = CliAnew({"write", url, "5", "--checksum", "--set", "id=" + id});
        EXPECT_EQ(write.status, 0) << write.err;
        EXPECT_NE(write.out.find("id=" + id + "\n"), std::string::npos) << write.out;

        const CliRun send = CliAnew({"send", url, "$01M"});
        EXPECT_EQ(send.status, 0) << send.err;
        EXPECT_NE(send.out.find("!014872"), std::string::npos) << send.out;
    }

    // Each network port was kept under a COM name of its own, above the local ports, which
    // stands for it from then on.
    const CliRun ports = CliAnew({"ports"});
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
    const CliRun byName = CliAnew({"send", comName, "$01M"});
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
    // The scan's line shows the rate the program reports; the simulator's log shows the speed that
    // was really set on its side of the server.
    EXPECT_TRUE(LoggedLineSpeed(sim, "19200"));
}

TEST(CliNetwork, AServerThatStopsDuringAScanIsOneMessage) {
    SKIP_WITHOUT_SER2NET();
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();
    // Cli() blocks this thread until the scan ends, so the server has to be stopped from a second
    // one. If the probe is not seen within 60 seconds, the server is stopped all the same.
    std::thread stopper([&] {
        // Once the scan is under way (its probes reach the line).
        sim.WaitFor([&] { return sim.Received().find("$05M") != std::string::npos; },
                    std::chrono::seconds(60));
        server.Terminate();
    });
    const CliRun scan = Cli({"scan", server.Rfc2217Url()});
    // The join comes before the checks, and before the objects the thread uses by reference go
    // away; destroying a thread that is still joinable would end the whole test program.
    stopper.join();
    EXPECT_EQ(scan.status, 3) << scan.err;
    const std::string disconnected = " was disconnected!!";
    EXPECT_NE(scan.err.find(disconnected), std::string::npos) << scan.err;
    // The first and the last occurrence are at the same place, so the message appears exactly
    // once.
    EXPECT_EQ(scan.err.find(disconnected), scan.err.rfind(disconnected)) << scan.err;
    EXPECT_NE(scan.err.find("was dropped"), std::string::npos) << scan.err;
}

TEST(CliNetwork, AServerWhoseDeviceAnotherClientHoldsIsAnOpenErrorThatSaysSo) {
    SKIP_WITHOUT_SER2NET();
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    Ser2netProcess server(sim.DevicePath());
    ASSERT_TRUE(server.Start()) << server.Failure();
    QTcpSocket otherClient;
    otherClient.connectToHost(QStringLiteral("127.0.0.1"), server.RawPort());
    ASSERT_TRUE(otherClient.waitForConnected(10000));
    ASSERT_TRUE(server.WaitUntilDeviceHeld());
    // The server kept this client: it said nothing and did not close.
    EXPECT_FALSE(otherClient.waitForReadyRead(300));
    ASSERT_EQ(otherClient.state(), QAbstractSocket::ConnectedState);
    for (const std::string& url : {server.Rfc2217Url(), server.RawUrl()}) {
        const CliRun scan = Cli({"scan", url, "--to", "3"});
        EXPECT_EQ(scan.status, 3) << url << ": " << scan.err;
        EXPECT_NE(scan.err.find(" open error!!"), std::string::npos) << url << ": " << scan.err;
        EXPECT_NE(scan.err.find("took the connection and closed it at once"), std::string::npos)
            << url << ": " << scan.err;
        EXPECT_NE(scan.err.find("another client holds its port"), std::string::npos)
            << url << ": " << scan.err;
        EXPECT_EQ(scan.err.find("disconnected"), std::string::npos) << url << ": " << scan.err;
        EXPECT_EQ(scan.out, "") << url;
    }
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

// Runs kv4872-cli to its end with this process's event loop running, for a server of the
// test's own.
CliRun CliBeside(const std::vector<std::string>& arguments) {
    const std::unique_ptr<QProcess> process = StartCli(arguments);
    CliRun run;
    QEventLoop loop;
    QObject::connect(process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning) loop.exec();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
        run.err = "did not end";
        return run;
    }
    run.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = process->readAllStandardOutput().toStdString();
    run.err = process->readAllStandardError().toStdString();
    return run;
}

// A sub-negotiation whose end never comes ends the work as a lost port, with the server and the
// fault named, never as a scan that quietly found less.
TEST(CliNetwork, ASubnegotiationWithoutItsEndEndsTheWorkNamingTheServer) {
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"scan", "URL", "--to", "3"},
          std::vector<std::string>{"send", "URL", "$01M"}}) {
        FakeSerialServer server(FakeSerialServer::Behaviour::CutsSubnegotiation);
        std::vector<std::string> arguments = command;
        arguments[1] = server.Url("rfc2217");
        const CliRun run = CliBeside(arguments);
        SCOPED_TRACE(command[0]);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find(" was disconnected!!\n127.0.0.1:" + std::to_string(server.Port()) +
                               " broke the telnet protocol: a telnet sub-negotiation"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("4872"), std::string::npos) << run.out;
    }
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

// Runs kv4872-cli to its end while this process's event loop serves its fake servers.
CliRun CliServed(const std::vector<std::string>& arguments) {
    const std::unique_ptr<QProcess> process = StartCli(arguments);
    CliRun run;
    QEventLoop loop;
    QObject::connect(process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning) loop.exec();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
        run.err = "did not end";
        return run;
    }
    run.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = process->readAllStandardOutput().toStdString();
    run.err = process->readAllStandardError().toStdString();
    return run;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A search of two rates searches the second only once the server has taken it: a refusal or
// a silence leaves it out with the setting, the value asked and the value kept, and status 3;
// a late answer is waited for; on a raw port the rate is the server's, said once.
TEST(CliNetwork, ASecondRateIsSearchedOnlyOnceTheServerTookIt) {
    QTemporaryDir map;
    ASSERT_TRUE(map.isValid());
    qputenv("KV4872_PORT_MAP", map.filePath("ports").toLocal8Bit());
    using Behaviour = FakeSerialServer::Behaviour;
    struct Case {
        const char* what;
        Behaviour behaviour;
        const char* scheme;
        int status;
        std::string says;
        std::uint32_t lastRate;
    };
    const Case cases[] = {
        {"refused", Behaviour::KeepsRate, "rfc2217", 3,
         "not searched at 19200 bit/s: the port did not take baud rate 19200 bit/s: it kept 9600 "
         "bit/s",
         19200},
        {"never answered", Behaviour::RateUnanswered, "rfc2217", 3,
         "not searched at 19200 bit/s: the server did not answer the change of baud rate to 19200 "
         "bit/s within 3 s: the port keeps 9600 bit/s",
         19200},
        {"answered late", Behaviour::RateLate, "rfc2217", 4, "", 19200},
        {"raw", Behaviour::Raw, "tcp", 4,
         "the line's rate and format are the server's own on a tcp:// port: the program cannot "
         "change them; searched at the server's rate only",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSerialServer server(c.behaviour);
        const CliRun run = CliServed({"scan", server.Url(c.scheme), "--to", "0", "--baud", "9600,19200"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(server.LastRate(), c.lastRate);
        if (c.says.empty()) {
            EXPECT_EQ(run.err.find("not searched"), std::string::npos) << run.err;
            // The probe without a checksum went out at each rate.
            EXPECT_EQ(Count(server.Received(), "$00M\r"), 2u) << server.Received();
        } else {
            EXPECT_EQ(Count(run.err, c.says), 1u) << run.err;
            EXPECT_EQ(Count(server.Received(), "$00M\r"), 1u) << server.Received();
        }
    }
    qunsetenv("KV4872_PORT_MAP");
}

}  // namespace
