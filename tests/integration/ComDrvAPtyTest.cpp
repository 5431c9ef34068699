// The serial port component on a real pseudo-terminal, with the module simulator at the far
// end: it reads when the line has bytes and keeps its deadlines on the event loop, as in the
// program.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/FakeCommDevice.h"
#include "serial/ComDrvA.h"
#include "support/EventLoop.h"
#include "support/SimProcess.h"

namespace {

struct ProbeResult {
    int status = -1;
    std::string output;
};

// Tries to open the port from another process (KV4872_PORT_MAP, set by SimProcess, is passed on).
ProbeResult OpenFromAnotherProcess(const std::string& comName) {
    ProbeResult result;
    std::FILE* pipe = popen(("'" KV4872_OPEN_PROBE_PATH "' " + comName + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[256];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The device of the simulator's line after it came back ("back COM<n> <device>" in its log).
std::string ReturnedDevice(const SimProcess& sim) {
    std::string device;
    for (const WireEntry& entry : sim.Log())
        if (entry.kind == WireEntry::Kind::Event && entry.bytes.rfind("back COM", 0) == 0)
            device = entry.bytes.substr(entry.bytes.rfind(' ') + 1);
    return device;
}

double CpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sends a command and waits until the request has ended one way or the other.
void Request(TComDrvA& com, const std::string& command) {
    ASSERT_TRUE(com.SendString(command));
    EXPECT_TRUE(com.Busy());
    ASSERT_TRUE(WaitUntil([&] { return !com.Busy(); })) << "the request never ended";
}

TEST(ComDrvAOnAPty, ARequestGetsItsReply) {
    SimProcess sim({"--module", "addr=1,name=4872,checksum=0"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA com;
    com.SetPortName(sim.ComName());
    // Long enough that a loaded machine, on which the simulator may stall between the bytes
    // of a reply, turns it neither into a time-out nor into two replies.
    com.SetReplyTimeOut(5000);
    com.SetRxDelimitTime(1000);
    ASSERT_TRUE(com.Connect()) << com.LastErrorText();
    EXPECT_EQ(com.DevicePath(), sim.DevicePath()) << "the device the port map names";

    Request(com, "$01M\r");
    EXPECT_TRUE(com.ReplyDone());
    EXPECT_FALSE(com.ReplyTimedOut());
    EXPECT_EQ(com.NextLook(), std::nullopt) << "at rest only arriving bytes wake the port";
    std::string reply;
    EXPECT_TRUE(com.ReadString(reply));
    EXPECT_EQ(reply, "!014872\r");
    EXPECT_EQ(sim.Received(), "$01M\r") << "the command went out unchanged, CR included";

    // A second request on the same connection; nothing left over from the first.
    Request(com, "$01M\r");
    EXPECT_TRUE(com.ReadString(reply));
    EXPECT_EQ(reply, "!014872\r");
    com.Disconnect();
    EXPECT_FALSE(com.Connected());
}

TEST(ComDrvAOnAPty, ASilentModuleTimesOut) {
    SimProcess sim({"--module", "addr=1,name=4872,checksum=0,silent=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA com;
    com.SetPortName(sim.ComName());
    com.SetReplyTimeOut(80);
    ASSERT_TRUE(com.Connect()) << com.LastErrorText();

    const Tick sent = SystemTicks().Now();
    Request(com, "$01M\r");
    // A pseudo-terminal takes the bytes at once; the line needs 5.2 ms for them at 9600 bit/s.
    EXPECT_GE(SystemTicks().Now() - sent, 85u) << "not before the command's time on the line and ReplyTimeOut";
    EXPECT_TRUE(com.ReplyTimedOut());
    EXPECT_FALSE(com.ReplyDone());
    std::string reply = "x";
    EXPECT_FALSE(com.ReadString(reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(sim.WaitForReceived("$01M\r")) << "the module got the command and kept silent";
    EXPECT_TRUE(com.Connected());
}

TEST(ComDrvAOnAPty, APortOpensOnlyOnceInThisAndInAnyOtherProcess) {
    SimProcess sim({"--module", "addr=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA first;
    TComDrvA second;
    first.SetPortName(sim.ComName());
    second.SetPortName(sim.ComName());
    ASSERT_TRUE(first.Connect()) << first.LastErrorText();

    EXPECT_FALSE(second.Connect());
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(second.LastErrorKind(), CommError::InUse) << second.LastErrorText();
    ProbeResult other = OpenFromAnotherProcess(sim.ComName());
    EXPECT_EQ(other.status, 1) << other.output;

    first.Disconnect();
    other = OpenFromAnotherProcess(sim.ComName());
    EXPECT_EQ(other.status, 0) << other.output;
    EXPECT_TRUE(second.Connect()) << second.LastErrorText();
}

TEST(ComDrvAOnAPty, AHangUpIsReportedOnceWithoutSpinningAndTheReturnedPortOpensAgain) {
    // The module hangs the line up instead of answering its next command, and the line stays
    // away until the test brings it back.
    SimProcess sim({"--module", "addr=1,name=4872,checksum=0,hangup=stay"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    TComDrvA com;
    com.SetPortName(sim.ComName());
    com.SetReplyTimeOut(60000);  // the loss, not the time-out rule, must end the request
    com.SetRxDelimitTime(1000);
    int lost = 0;
    QObject::connect(&com, &TComDrvA::DeviceLost, [&] { ++lost; });
    ASSERT_TRUE(com.Connect()) << com.LastErrorText();

    ASSERT_TRUE(com.SendString("$01M\r"));
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; })) << "the hang-up was not noticed";
    EXPECT_FALSE(com.Connected());
    EXPECT_EQ(com.LastErrorKind(), CommError::DeviceLost) << com.LastErrorText();
    EXPECT_FALSE(com.Busy()) << "the request that was out has ended";
    EXPECT_TRUE(com.ReplyTimedOut());
    EXPECT_EQ(com.CountRx(), 0);

    // A second of the event loop with the device gone: reported once, and no busy loop (a
    // spin would take about a whole core, this takes next to nothing).
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTest::qWait(1000);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_LT(cpu, wall / 2) << "CPU seconds used while the device was gone";
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(com.SendString("$01M\r")) << "nothing can be sent to a lost device";
    EXPECT_FALSE(com.Busy());

    EXPECT_FALSE(com.Connect()) << "the port is away";
    EXPECT_EQ(com.LastErrorKind(), CommError::NotFound) << com.LastErrorText();

    ASSERT_TRUE(sim.Control("back"));
    ASSERT_TRUE(WaitUntil([&] { return com.Connect(); })) << com.LastErrorText();
    EXPECT_EQ(com.DevicePath(), ReturnedDevice(sim)) << "the device the port map names now";
    Request(com, "$01M\r");
    EXPECT_TRUE(com.ReplyDone());
    std::string reply;
    EXPECT_TRUE(com.ReadString(reply));
    EXPECT_EQ(reply, "!014872\r");
    EXPECT_EQ(lost, 1);
}

// A descriptor that stays readable with nothing to read must not turn the notifier into a busy
// loop, and a device that fails is given up at once: a fake device, watched through a pipe
// that the test makes readable for good.
TEST(ComDrvAReadiness, ADescriptorThatWakesForNothingIsNeverABusyLoop) {
    int wake[2] = {-1, -1};
    ASSERT_EQ(pipe2(wake, O_CLOEXEC | O_NONBLOCK), 0);
    auto owned = std::make_unique<FakeCommDevice>();
    FakeCommDevice& device = *owned;
    device.SetReadinessDescriptor(wake[0]);
    TComDrvA com(nullptr, std::move(owned), SystemTicks(),
                 [](const std::string&) { return std::optional<std::string>("/dev/fake"); });
    int lost = 0;
    QObject::connect(&com, &TComDrvA::DeviceLost, [&] { ++lost; });
    ASSERT_TRUE(com.Connect());

    // Bytes are read when the descriptor says so; nothing else looks at a port at rest.
    device.Arrive("!01\r");
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return com.CountRx() == 4; }));
    const int looks = device.QueueQueryCount;
    QTest::qWait(300);
    // Resting a poll interval after two empty wakes: about 30 looks; a busy loop makes
    // thousands even on a loaded machine.
    EXPECT_LT(device.QueueQueryCount - looks, 100);
    EXPECT_TRUE(com.Connected());

    device.Lose();
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; }));
    EXPECT_FALSE(com.Connected());
    const int looksWhenLost = device.QueueQueryCount;
    QTest::qWait(100);
    EXPECT_EQ(device.QueueQueryCount, looksWhenLost) << "nothing watches a lost device";
    EXPECT_EQ(lost, 1);
    com.Disconnect();
    close(wake[0]);
    close(wake[1]);
}

}  // namespace
