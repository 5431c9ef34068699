// The bus watch against the module simulator with faults of each module's own: every count
// equals what the simulator's wire log shows, also across a pulled and returned port.

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Frame.h"
#include "serial/ComDrvA.h"
#include "serial/LineTiming.h"
#include "support/EventLoop.h"
#include "support/SimProcess.h"
#include "watch/BusWatch.h"

namespace {

std::uint64_t Occurrences(const std::string& text, const std::string& part) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void SetUp9600(TComDrvA& port, const SimProcess& sim) {
    port.SetPortName(sim.ComName());
    const TLineTiming timing = LineTimingFor(9600, 80, 50);
    port.SetBaudRateValue(9600);
    port.SetReplyTimeOut(timing.ReplyTimeOut);
    port.SetRxDelimitTime(timing.RxDelimitTime);
}

// The bus with a worse far end: module 1 clean but followed by a stray frame for an address
// nobody watches, 2 drops a third of its requests, 3 (checksum) spoils a quarter of its
// checksums, 4 answers after the time-out, 5 has the line's turn-round noise before each
// reply, 6 answers with another name than the list's, 7 has a byte of some replies spoilt.
const std::vector<std::string> FaultyBus = {
    "--module", "addr=1,extra=!09X\\x0D",  "--module", "addr=2,drop=33",
    "--module", "addr=3,checksum=1,corrupt=25", "--module", "addr=4,latency=150",
    "--module", "addr=5,turnaround=\\xFF\\xFE", "--module", "addr=6,name=4873",
    "--module", "addr=7,spoil=40"};

const std::vector<WatchedModule> FaultyList = {{1, "4872", false}, {2, "4872", false},
                                               {3, "4872", true},  {4, "4872", false},
                                               {5, "4872", false}, {6, "4872", false},
                                               {7, "4872", false}};

std::string Request(const WatchedModule& module) {
    std::string command = "$0" + std::to_string(module.address) + "M";
    return BuildFrame(command, module.checkSum);
}

// The figures the wire log gives for each module of FaultyList, of the modules' bytes up to
// `heardUpTo` (a late answer may come after the end).
void ExpectFiguresOfTheWire(const TBusWatch& watch, const SimProcess& sim, std::size_t heardUpTo) {
    const std::string received = sim.Received(), sent = sim.Sent().substr(0, heardUpTo);
    const std::vector<ModuleFigures>& f = watch.Figures();
    for (std::size_t i = 0; i < FaultyList.size(); ++i) {
        EXPECT_EQ(f[i].sent, Occurrences(received, Request(FaultyList[i]))) << i;
        EXPECT_EQ(f[i].Out(), 0u) << i;
    }
    const std::uint64_t replies2 = Occurrences(sent, "!024872\r");
    EXPECT_EQ(f[1].answered, replies2);
    EXPECT_EQ(f[1].timeOuts, f[1].sent - replies2);
    EXPECT_GT(f[1].timeOuts, 0u);

    const std::uint64_t good3 = Occurrences(sent, "!034872" + CheckSumText("!034872") + "\r");
    EXPECT_EQ(f[2].answered, good3);
    EXPECT_EQ(f[2].badCheckSums, Occurrences(sent, "!03") - good3);
    EXPECT_GT(f[2].badCheckSums, 0u);

    EXPECT_EQ(f[3].timeOuts, f[3].sent);
    EXPECT_EQ(f[3].lateOrStray, Occurrences(sent, "!044872\r"));

    EXPECT_EQ(f[4].answered, f[4].sent);
    EXPECT_EQ(f[4].noiseBytes, 2 * Occurrences(sent, "\xFF\xFE!054872\r"));
    EXPECT_EQ(f[5].wrongNames, Occurrences(sent, "!064873\r"));
    EXPECT_EQ(f[5].wrongNames, f[5].sent);

    // A spoilt byte of a module without checksum is another name.
    EXPECT_EQ(f[6].answered, Occurrences(sent, "!074872\r"));
    EXPECT_EQ(f[6].wrongNames, Occurrences(sent, "!074873\r"));
    EXPECT_GT(f[6].wrongNames, 0u);
    EXPECT_EQ(f[0].answered, f[0].sent);
    // Nobody watches address 9: its frames count for whichever module was asked meanwhile.
    std::uint64_t strays = 0;
    for (std::size_t i = 0; i < FaultyList.size(); ++i)
        if (i != 3) strays += f[i].lateOrStray;
    EXPECT_EQ(strays, Occurrences(sent, "!09X\r"));
    for (std::size_t i = 0; i < FaultyList.size(); ++i) {
        const ModuleFigures& m = f[i];
        EXPECT_EQ(m.sent, m.answered + m.timeOuts + m.badCheckSums + m.wrongNames + m.cutOff) << i;
    }
}

bool RunUntilStopped(TBusWatch& watch, std::string& reason) {
    bool stopped = false;
    QObject::connect(&watch, &TBusWatch::Stopped, [&](const std::string& why) {
        stopped = true;
        reason = why;
    });
    return WaitUntil([&] { return stopped; }, std::chrono::seconds(90));
}

TEST(BusWatch, EveryCountEqualsTheWireLog) {
    SimProcess sim(FaultyBus);
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA port;
    SetUp9600(port, sim);
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    TBusWatch watch(port);
    watch.SetModules(FaultyList);
    watch.Rounds = 12;
    std::vector<WatchExchange> exchanges;
    QObject::connect(&watch, &TBusWatch::ExchangeEnded,
                     [&](const WatchExchange& exchange) { exchanges.push_back(exchange); });
    ASSERT_TRUE(watch.Start());
    std::string reason;
    ASSERT_TRUE(RunUntilStopped(watch, reason));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(watch.RoundsDone(), 12u);
    // Everything the modules sent went into some exchange's bytes, but a late answer after
    // the last request.
    std::string heard;
    for (const WatchExchange& exchange : exchanges) heard += exchange.received;
    ASSERT_TRUE(sim.WaitFor([&] { return Occurrences(sim.Sent(), "!044872\r") == 12; }));
    EXPECT_EQ(sim.Sent().substr(0, heard.size()), heard);
    EXPECT_LE(sim.Sent().size() - heard.size(), std::string("!044872\r").size());
    ExpectFiguresOfTheWire(watch, sim, heard.size());
    EXPECT_EQ(watch.Figures()[0].sent, 12u);
    EXPECT_FALSE(watch.AllAnswered());
}

// At a pace, requests start that far apart (or right after a slower reply).
TEST(BusWatch, KeepsItsPaceBetweenRequests) {
    SimProcess sim({"--module", "addr=1", "--module", "addr=2"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA port;
    SetUp9600(port, sim);
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    TBusWatch watch(port);
    watch.SetModules({{1, "4872", false}, {2, "4872", false}});
    watch.Rounds = 3;
    watch.PaceMs = 200;
    ASSERT_TRUE(watch.Start());
    std::string reason;
    ASSERT_TRUE(RunUntilStopped(watch, reason));
    std::vector<double> starts;
    for (const WireEntry& entry : sim.Log())
        if (entry.kind == WireEntry::Kind::Received && entry.bytes.front() == '$')
            starts.push_back(entry.ms);
    ASSERT_EQ(starts.size(), 6u);
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 195) << i;
    EXPECT_TRUE(watch.AllAnswered());
}

// The port pulled during a watch: the request out ends as cut off, the watch waits and goes on
// once the port is back, and the counts still equal the wire log.
TEST(BusWatch, WaitsForAPulledPortAndGoesOn) {
    SimProcess sim(FaultyBus);
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA port;
    SetUp9600(port, sim);
    ASSERT_TRUE(port.Connect()) << port.LastErrorText();
    TBusWatch watch(port);
    watch.SetModules(FaultyList);
    int lost = 0, back = 0;
    QObject::connect(&watch, &TBusWatch::PortLost, [&] { ++lost; });
    QObject::connect(&watch, &TBusWatch::PortBack, [&] { ++back; });
    ASSERT_TRUE(watch.Start());
    ASSERT_TRUE(WaitUntil([&] { return watch.RoundsDone() >= 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(sim.Control("hangup 1000"));
    ASSERT_TRUE(WaitUntil([&] { return back == 1; }, std::chrono::seconds(30)));
    const std::uint64_t roundsAtReturn = watch.RoundsDone();
    ASSERT_TRUE(WaitUntil([&] { return watch.RoundsDone() >= roundsAtReturn + 2; },
                          std::chrono::seconds(60)));
    bool stopped = false;
    QObject::connect(&watch, &TBusWatch::Stopped, [&] { stopped = true; });
    watch.Stop();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(watch.Disconnections(), 1u);
    std::uint64_t cutOff = 0;
    for (const ModuleFigures& figures : watch.Figures()) cutOff += figures.cutOff;
    EXPECT_LE(cutOff, 1u);
    // Late answers of module 4 cut off by the hang-up never reached the line.
    ASSERT_TRUE(sim.WaitFor([&] {
        return Occurrences(sim.Sent(), "!044872\r") + watch.Figures()[3].cutOff >=
               watch.Figures()[3].sent - 1;
    }));
    const std::string received = sim.Received();
    // A request cut off by the hang-up may have left before the line went, or not.
    for (std::size_t i = 0; i < FaultyList.size(); ++i) {
        const ModuleFigures& f = watch.Figures()[i];
        const std::uint64_t onTheWire = Occurrences(received, Request(FaultyList[i]));
        EXPECT_LE(onTheWire, f.sent) << i;
        EXPECT_GE(onTheWire, f.sent - f.cutOff) << i;
        EXPECT_EQ(f.sent, f.answered + f.timeOuts + f.badCheckSums + f.wrongNames + f.cutOff) << i;
    }
}

}  // namespace
