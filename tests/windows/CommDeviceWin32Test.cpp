// The Windows serial device against the module simulator at the far end of a COM port:
// scripts/test-windows runs it under wine, with the simulator's pseudo-terminals mapped as COM
// ports. Two simulators are expected: one with modules (KV4872_TEST_BUS_PORT) and one that
// sends every byte back (KV4872_TEST_ECHO_PORT), each named by its COM name.
//
// What a pseudo-terminal under wine cannot show is skipped there with the reason; the same
// program run on Windows against real ports shows it.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CommDeviceWin32.h"
#include "platform/SystemVersion.h"
#include "platform/TickCount.h"
#include "support/CommDeviceReading.h"
#include "windows/UnderWine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string PortPath(const char* variable) {
    const char* name = std::getenv(variable);
    return name && *name ? std::string("\\\\.\\") + name : std::string();
}

bool WaitForInput(CommDevice& device, std::uint32_t count) {
    const auto deadline = Clock::now() + 10s;
    QueueCounts counts;
    while (device.GetQueueCounts(counts) && Clock::now() < deadline) {
        if (counts.input >= count) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

std::ptrdiff_t WriteAll(CommDevice& device, const std::string& bytes) {
    return device.Write(bytes.data(), bytes.size(), 1000);
}

// An open port, configured 9600 8N1 without flow control.
class PortTest : public testing::Test {
protected:
    void OpenPort(const char* variable) {
        path = PortPath(variable);
        ASSERT_FALSE(path.empty()) << variable << " names no COM port";
        ASSERT_TRUE(device->Open(path)) << device->LastError().text;
        ASSERT_TRUE(device->Configure(LineSettings{})) << device->LastError().text;
        ASSERT_TRUE(device->Purge(true, true)) << device->LastError().text;
    }

    std::string path;
    std::unique_ptr<CommDevice> device = CreateWin32SerialDevice();
};

class BusPortTest : public PortTest {
protected:
    void SetUp() override { OpenPort("KV4872_TEST_BUS_PORT"); }
};

class EchoPortTest : public PortTest {
protected:
    void SetUp() override { OpenPort("KV4872_TEST_ECHO_PORT"); }
};

TEST_F(BusPortTest, TakesEachLineSettingAndReadsItBack) {
    struct Row {
        std::uint32_t baud;
        std::uint32_t stopBits;
        bool xonXoff;
        bool rtsCts;
        bool rtsOn;
        bool dtrOn;
    };
    for (const Row& row :
         {Row{9600, 1, false, false, false, true}, Row{115200, 2, false, false, true, true},
          Row{1200, 1, true, false, false, false}, Row{19200, 2, true, false, true, false},
          Row{38400, 1, false, true, false, true}}) {
        LineSettings settings;
        settings.baudRate = row.baud;
        settings.stopBits = row.stopBits;
        settings.xonXoff = row.xonXoff;
        settings.xonXoffLimit = 512;
        settings.rtsCtsHandshake = row.rtsCts;
        settings.rtsOn = row.rtsOn;
        settings.dtrOn = row.dtrOn;
        // Configure reads the settings back from the driver and reports any that did not hold.
        EXPECT_TRUE(device->Configure(settings)) << row.baud << ": " << device->LastError().text;
    }
    EXPECT_TRUE(device->SetQueueSizes(2048, 2048)) << device->LastError().text;
}

TEST_F(BusPortTest, ASettingTheDriverDoesNotTakeIsReported) {
    // Windows allows 5 data bits only with 1 or 1.5 stop bits, so a driver refuses 2; a
    // pseudo-terminal keeps its 8 data bits whatever it is asked, which the read-back shows.
    LineSettings settings;
    settings.dataBits = 5;
    settings.stopBits = 2;
    EXPECT_FALSE(device->Configure(settings));
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported) << device->LastError().text;
    EXPECT_NE(device->LastError().text.find(path), std::string::npos) << device->LastError().text;

    LineSettings noSpeed;
    noSpeed.baudRate = 0;
    EXPECT_FALSE(device->Configure(noSpeed));
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported);
    EXPECT_TRUE(device->Configure(LineSettings{})) << "the port still takes a good setting";
}

TEST_F(BusPortTest, ACommandGetsItsReply) {
    // The carriage return first ends whatever partial frame an earlier user left on the bus.
    ASSERT_EQ(WriteAll(*device, "\r$01M\r"), 6);
    EXPECT_EQ(ReadFromDevice(*device, 8), "!014872\r");
}

TEST_F(EchoPortTest, EveryByteValuePassesUnchangedBothWays) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    ASSERT_EQ(WriteAll(*device, bytes), 256);
    EXPECT_EQ(ReadFromDevice(*device, 256), bytes)
        << "nothing translated, swallowed (XON, XOFF, ^C) or added (CR to CR LF) either way";
}

TEST_F(EchoPortTest, AReadTakesWhatIsQueuedAndNeverWaitsForMore) {
    char buffer[256];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0) << device->LastError().text;

    ASSERT_EQ(WriteAll(*device, "abc"), 3);
    ASSERT_TRUE(WaitForInput(*device, 3));
    // A read that waited to fill its buffer would hang here, with 253 bytes never to come.
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 3) << device->LastError().text;
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0);
}

TEST_F(EchoPortTest, AWriteHeldBackByFlowControlEndsAtItsTimeLimit) {
    LineSettings xonXoff;
    xonXoff.xonXoff = true;
    xonXoff.xonXoffLimit = 512;
    ASSERT_TRUE(device->Configure(xonXoff)) << device->LastError().text;
    // The far end sends back the XOFF, which stops this side's output; the byte after it shows
    // when it has come.
    ASSERT_EQ(WriteAll(*device, "\x13!"), 2);
    ASSERT_TRUE(WaitForInput(*device, 1));

    const std::string block(4096, 'x');
    const unsigned limitMs = 300;
    const auto start = Clock::now();
    std::ptrdiff_t written = device->Write(block.data(), block.size(), limitMs);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(written, 0) << device->LastError().text;
    EXPECT_LT(written, static_cast<std::ptrdiff_t>(block.size())) << "the line was held";
    EXPECT_GE(elapsed, std::chrono::milliseconds(limitMs / 2)) << "it waited for the line";
    EXPECT_LT(elapsed, std::chrono::milliseconds(limitMs) + 10s) << "and then gave up";

    // Without the flow control the line runs again.
    ASSERT_TRUE(device->Purge(true, true));
    ASSERT_TRUE(device->Configure(LineSettings{})) << device->LastError().text;
    EXPECT_EQ(WriteAll(*device, "go"), 2);
    EXPECT_EQ(ReadFromDevice(*device, 2), "go");
}

TEST_F(EchoPortTest, PurgeEmptiesTheInputQueue) {
    ASSERT_EQ(WriteAll(*device, "stale"), 5);
    ASSERT_TRUE(WaitForInput(*device, 5));
    ASSERT_TRUE(device->Purge(true, false)) << device->LastError().text;
    QueueCounts counts;
    ASSERT_TRUE(device->GetQueueCounts(counts));
    EXPECT_EQ(counts.input, 0u);
    char buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0);

    ASSERT_EQ(WriteAll(*device, "fresh"), 5);
    EXPECT_EQ(ReadFromDevice(*device, 5), "fresh");
}

// The read pending in the driver ends with each arrival and signals the device's event, so an
// event loop that watches it needs no polling; at rest the event stays quiet.
TEST_F(EchoPortTest, TheArrivalEventTellsOfBytesAndIsQuietAtRest) {
    auto* serial = static_cast<Win32SerialDevice*>(device.get());
    const HANDLE arrival = static_cast<HANDLE>(serial->ArrivalEvent());
    ASSERT_NE(arrival, nullptr);
    // Whatever the opening's own reads signalled is taken first.
    ::WaitForSingleObject(arrival, 0);
    EXPECT_EQ(::WaitForSingleObject(arrival, 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "nothing arrived, so nothing woke";
    ASSERT_EQ(WriteAll(*device, "ping"), 4);
    ASSERT_EQ(::WaitForSingleObject(arrival, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(ReadFromDevice(*device, 4), "ping");
}

// A line whose far end hangs up (a pulled adapter) ends the pending read with an error, which
// the next call reports as a lost device, once the bytes that came before it are read.
TEST(CommDeviceWin32, AFarEndThatHangsUpIsALostDevice) {
    const std::string path = PortPath("KV4872_TEST_HANGUP_PORT");
    if (path.empty()) GTEST_SKIP() << "KV4872_TEST_HANGUP_PORT names no COM port";
    auto device = CreateWin32SerialDevice();
    ASSERT_TRUE(device->Open(path)) << device->LastError().text;
    ASSERT_TRUE(device->Configure(LineSettings{})) << device->LastError().text;
    const HANDLE arrival = static_cast<HANDLE>(device->ArrivalEvent());
    // The simulator's module hangs the line up at its first command.
    ASSERT_EQ(WriteAll(*device, "$01M\r"), 5);
    ASSERT_EQ(::WaitForSingleObject(arrival, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    QueueCounts counts;
    const auto deadline = Clock::now() + 10s;
    while (device->GetQueueCounts(counts) && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(device->LastError().kind, CommError::DeviceLost) << device->LastError().text;
    char buffer[16];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(device->LastError().kind, CommError::DeviceLost) << device->LastError().text;
}

TEST_F(EchoPortTest, ReadsTheModemLines) {
    unsigned lines = ~0u;
    ASSERT_TRUE(device->GetModemLines(lines)) << device->LastError().text;
    EXPECT_EQ(lines & ~unsigned(mlCTS | mlDSR | mlRING | mlDCD), 0u);
    if (UnderWine()) {
        EXPECT_EQ(lines, 0u) << "a driver without modem lines reports none";
        GTEST_SKIP() << "under wine: a pseudo-terminal has no modem lines (GetCommModemStatus "
                        "fails, which reads as none), so lines that are on cannot be shown";
    }
}

TEST_F(EchoPortTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
    SKIP_UNDER_WINE("wine lets a second handle open a COM port on a pseudo-terminal");
    auto second = CreateWin32SerialDevice();
    EXPECT_FALSE(second->Open(path));
    EXPECT_EQ(second->LastError().kind, CommError::InUse) << second->LastError().text;
    EXPECT_FALSE(second->LastError().advice.empty());
    device->Close();
    EXPECT_TRUE(second->Open(path)) << second->LastError().text;
}

TEST_F(EchoPortTest, AnyBaudRateIsSet) {
    SKIP_UNDER_WINE(
        "wine sets 38400 bit/s on a pseudo-terminal for every rate that is not a "
        "standard one (Configure reports that as refused)");
    for (std::uint32_t baud : {31250u, 250000u, 12345u}) {
        LineSettings settings;
        settings.baudRate = baud;
        EXPECT_TRUE(device->Configure(settings)) << baud << ": " << device->LastError().text;
    }
}

TEST_F(EchoPortTest, TheOutputQueueCountsWhatIsStillToGo) {
    SKIP_UNDER_WINE(
        "a pseudo-terminal takes every byte at once, so its output queue is always "
        "empty");
    LineSettings slow;
    slow.baudRate = 1200;  // 120 bytes a second: the block below takes more than a second
    ASSERT_TRUE(device->Configure(slow)) << device->LastError().text;
    const std::string block(200, 'x');
    ASSERT_EQ(WriteAll(*device, block), 200);
    QueueCounts counts;
    ASSERT_TRUE(device->GetQueueCounts(counts));
    EXPECT_GT(counts.output, 0u);
    ASSERT_TRUE(device->Purge(false, true));
    ASSERT_TRUE(device->GetQueueCounts(counts));
    EXPECT_EQ(counts.output, 0u);
}

TEST(CommDeviceWin32, OpenFailuresSayWhy) {
    auto device = CreateWin32SerialDevice();
    // Wine maps its own ports from COM1 up, and the test's ports just above them.
    EXPECT_FALSE(device->Open("\\\\.\\COM255"));
    EXPECT_EQ(device->LastError().kind, CommError::NotFound) << device->LastError().text;
    EXPECT_NE(device->LastError().text.find("\\\\.\\COM255: "), std::string::npos)
        << device->LastError().text;
    EXPECT_FALSE(device->LastError().advice.empty());
    EXPECT_FALSE(device->IsOpen());

    EXPECT_FALSE(device->Open("\\\\.\\NUL")) << "a device that is not a serial port";
    EXPECT_EQ(device->LastError().kind, CommError::NotSupported) << device->LastError().text;
    EXPECT_FALSE(device->IsOpen());

    char buffer[4];
    EXPECT_EQ(device->Read(buffer, sizeof buffer), -1) << "closed";
    EXPECT_EQ(device->Write("x", 1, 10), -1);
}

// The kinds, one funnel for every call: on a port that is open, the answers USB-serial drivers
// give once their adapter is pulled are a lost device; at open they keep their meaning.
TEST(CommDeviceWin32, SystemErrorsBecomeTheKindsTheWindowsTellApart) {
    struct Row {
        DWORD code;
        bool portOpen;
        CommError kind;
    };
    const Row rows[] = {
        {ERROR_SUCCESS, false, CommError::None},
        {ERROR_FILE_NOT_FOUND, false, CommError::NotFound},
        {ERROR_ACCESS_DENIED, false, CommError::InUse},
        {ERROR_ACCESS_DENIED, true, CommError::DeviceLost},
        {ERROR_SHARING_VIOLATION, false, CommError::InUse},
        {ERROR_DEVICE_REMOVED, false, CommError::NotFound},
        {ERROR_DEVICE_REMOVED, true, CommError::DeviceLost},
        {ERROR_DEVICE_NOT_CONNECTED, true, CommError::DeviceLost},
        {ERROR_GEN_FAILURE, true, CommError::DeviceLost},
        {ERROR_GEN_FAILURE, false, CommError::Other},
        {ERROR_BAD_COMMAND, false, CommError::NotSupported},
        {ERROR_BAD_COMMAND, true, CommError::DeviceLost},
        {ERROR_OPERATION_ABORTED, false, CommError::Other},
        {ERROR_OPERATION_ABORTED, true, CommError::DeviceLost},
        {ERROR_BROKEN_PIPE, true, CommError::DeviceLost},
        {ERROR_BROKEN_PIPE, false, CommError::Other},
        {ERROR_INVALID_PARAMETER, true, CommError::NotSupported},
        {ERROR_SEM_TIMEOUT, true, CommError::Timeout},
    };
    for (const Row& row : rows) {
        const int code = static_cast<int>(row.code);
        EXPECT_EQ(CommErrorKindOf(code, row.portOpen), row.kind)
            << row.code << (row.portOpen ? " (open)" : "");
        EXPECT_EQ(CommErrorFromSystem(code, "\\\\.\\COM7", row.portOpen).kind, row.kind)
            << row.code;
    }
}

// The message is the system's own words after what was being done.
TEST(CommDeviceWin32, SystemErrorsSayWhatWasBeingDone) {
    for (DWORD code :
         {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_SEM_TIMEOUT}) {
        CommErrorInfo info = CommErrorFromSystem(static_cast<int>(code), "\\\\.\\COM7", true);
        EXPECT_EQ(info.systemCode, static_cast<int>(code));
        EXPECT_EQ(info.text.rfind("\\\\.\\COM7: ", 0), 0u) << info.text;
        EXPECT_GT(info.text.size(), std::string("\\\\.\\COM7: ").size())
            << "the system's own words";
        EXPECT_NE(info.text.back(), '\n') << info.text;
    }
}

TEST(CommDeviceWin32, TheTickCountsMilliseconds) {
    const Tick before = SystemTicks().Now();
    ::Sleep(300);
    const Tick elapsed = SystemTicks().Now() - before;
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 30000u) << "milliseconds, not a finer unit";
}

TEST(CommDeviceWin32, TheSystemIsTheNtLine) {
    SystemVersion version = QuerySystemVersion();
    ASSERT_TRUE(version.known);
    EXPECT_EQ(version.code, "WNT");
    EXPECT_GE(version.major, 5u);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* wine = WineVersion())
        std::printf("Running under wine %s: what a pseudo-terminal cannot show is skipped.\n",
                    wine);
    return RUN_ALL_TESTS();
}
