#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/EventLoop.h"
#include "support/FakeCommDevice.h"
#include "platform/SystemVersion.h"
#include "serial/ComDrvA.h"

namespace {

struct Flags {
    bool busy, done, timedOut, armed, txDone;
    bool operator==(const Flags&) const = default;
};

void PrintTo(const Flags& f, std::ostream* os) {
    *os << "{Busy " << f.busy << ", ReplyDone " << f.done << ", ReplyTimedOut " << f.timedOut
        << ", ReplyArmed " << f.armed << ", TxDone " << f.txDone << "}";
}

constexpr Flags Rest{false, false, false, false, true};
constexpr Flags Draining{true, false, false, true, false};
constexpr Flags Waiting{true, false, false, true, true};
constexpr Flags Done{false, true, false, false, true};
constexpr Flags TimedOut{false, false, true, false, true};

// A component on a fake device and a fake clock. The poll is driven by hand: At(t) sets the
// clock and runs one tick.
class ComDrvATest : public testing::Test {
protected:
    ComDrvATest() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        com = std::make_unique<TComDrvA>(nullptr, std::move(owned), ticks,
                                         [this](const std::string& name) -> std::optional<std::string> {
                                             if (!portExists) return std::nullopt;
                                             return "/dev/fake-" + name;
                                         });
    }

    void At(Tick now) {
        ticks.Set(now);
        com->PollTick();
    }

    // Opens, sends a command at `now`, and lets the queue empty at the tick at `now`.
    void SendAndDrainAt(Tick now, const std::string& command = "$01M\r") {
        ticks.Set(now);
        ASSERT_TRUE(com->SendString(command));
        device->DrainAll();
        At(now);
        ASSERT_TRUE(com->TxDone());
    }

    Flags FlagsNow() const {
        return {com->Busy(), com->ReplyDone(), com->ReplyTimedOut(), com->ReplyArmed(), com->TxDone()};
    }

    // Gives the fake a descriptor to watch, as a real device has; nothing is ever written to
    // it, and no test here runs the event loop.
    void GiveReadiness() {
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        device->SetReadinessDescriptor(pipe_[0]);
    }
    ~ComDrvATest() override {
        com.reset();
        for (int fd : pipe_)
            if (fd >= 0) close(fd);
    }

    FakeTicks ticks{1000};
    FakeCommDevice* device = nullptr;
    bool portExists = true;
    std::unique_ptr<TComDrvA> com;
    int pipe_[2] = {-1, -1};
};

// The same on an open port, with the reply time-out and delimit time that the port setup gives
// 9600 bit/s.
class OpenPortTest : public ComDrvATest {
protected:
    void SetUp() override {
        com->SetReplyTimeOut(80);
        com->SetRxDelimitTime(50);
        ASSERT_TRUE(com->Connect());
    }
};

// ---------------------------------------------------------------------------------------------
// Setter rules

struct SetterCase {
    const char* name;
    std::function<void(TComDrvA&)> change;
    std::function<void(TComDrvA&)> check;
};

void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

// A new component holds the design values.
TEST(ComDrvADefaults, AreTheDesignValues) {
    const TComDrvA c(nullptr, std::make_unique<FakeCommDevice>());
    const std::pair<const char*, std::pair<std::string, std::string>> defaults[] = {
        {"Port", {std::to_string(c.Port()), std::to_string(pnCOM1)}},
        {"PortName", {c.PortName(), "COM1"}},
        {"BaudRate", {std::to_string(c.BaudRate()), std::to_string(br9600)}},
        {"BaudRateValue", {std::to_string(c.BaudRateValue()), "9600"}},
        {"DataBits", {std::to_string(c.DataBits()), "8"}},
        {"StopBits", {std::to_string(c.StopBits()), "1"}},
        {"StopBitsCode", {std::to_string(c.StopBitsCode()), "0"}},
        {"ParityStr", {c.ParityStr(), "NONE"}},
        {"FlowStr", {c.FlowStr(), "NONE"}},
        {"InBufSize", {std::to_string(c.InBufSize()), "2048"}},
        {"OutBufSize", {std::to_string(c.OutBufSize()), "2048"}},
        {"ReplyTimeOut", {std::to_string(c.ReplyTimeOut()), "1000"}},
        {"RxDelimitTime", {std::to_string(c.RxDelimitTime()), "50"}},
        {"EnableDTROnOpen", {std::to_string(c.EnableDTROnOpen()), "1"}},
        {"CheckLineStatus", {std::to_string(c.CheckLineStatus()), "0"}},
    };
    for (const auto& [name, values] : defaults) EXPECT_EQ(values.first, values.second) << name;
}

// Each rate of the table sets its value, whatever custom value was there before.
TEST(ComDrvABaudRates, EachTableRateSetsItsValue) {
    TComDrvA c(nullptr, std::make_unique<FakeCommDevice>());
    const std::pair<TBaudRate, std::uint32_t> rates[] = {
        {br110, 110},       {br300, 300},       {br600, 600},       {br1200, 1200},
        {br2400, 2400},     {br4800, 4800},     {br9600, 9600},     {br14400, 14400},
        {br19200, 19200},   {br38400, 38400},   {br56000, 56000},   {br57600, 57600},
        {br115200, 115200}, {br128000, 128000}, {br256000, 256000},
    };
    for (const auto& [rate, value] : rates) {
        c.SetBaudRateValue(31250);
        c.SetBaudRate(rate);
        EXPECT_EQ(c.BaudRate(), rate);
        EXPECT_EQ(c.BaudRateValue(), value) << "rate " << rate;
    }
}

// The words of the parity and the flow control, both ways.
TEST(ComDrvAWords, NameEachParityAndFlowControl) {
    TComDrvA c(nullptr, std::make_unique<FakeCommDevice>());
    const std::pair<TParity, const char*> parities[] = {
        {ptNONE, "NONE"}, {ptODD, "ODD"}, {ptEVEN, "EVEN"}, {ptMARK, "MARK"}, {ptSPACE, "SPACE"}};
    for (const auto& [parity, word] : parities) {
        c.SetParity(parity);
        EXPECT_EQ(c.ParityStr(), word);
        c.SetParity(parity == ptNONE ? ptODD : ptNONE);
        c.SetParityStr(word);
        EXPECT_EQ(c.Parity(), parity) << word;
    }
    const std::pair<TFlowControl, const char*> flows[] = {
        {fcCustom, "Custom"}, {fcNONE, "NONE"}, {fcSoftware, "Software"}, {fcHardware, "Hardware"}};
    for (const auto& [flow, word] : flows) {
        c.SetFlow(flow);
        EXPECT_EQ(c.FlowStr(), word);
        c.SetFlow(flow == fcNONE ? fcCustom : fcNONE);
        c.SetFlowStr(word);
        EXPECT_EQ(c.Flow(), flow) << word;
    }
}

class SetterTest : public testing::TestWithParam<SetterCase> {};

TEST_P(SetterTest, AppliesTheRule) {
    TComDrvA com(nullptr, std::make_unique<FakeCommDevice>());
    GetParam().change(com);
    GetParam().check(com);
}

void PortNameIgnored(TComDrvA& c) {
    EXPECT_EQ(c.PortName(), "COM1");
    EXPECT_EQ(c.Port(), pnCOM1);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SetterTest,
    testing::Values(
        SetterCase{"LowerCasePortNameIsStoredUpperCase", [](TComDrvA& c) { c.SetPortName("com3"); },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.PortName(), "COM3");
                       EXPECT_EQ(c.Port(), pnCustom);
                   }},
        SetterCase{"PortNameLimitsPass",
                   [](TComDrvA& c) {
                       c.SetPortName("COM0");
                       EXPECT_EQ(c.PortName(), "COM0");
                       c.SetPortName("COM256");
                   },
                   [](TComDrvA& c) { EXPECT_EQ(c.PortName(), "COM256"); }},
        SetterCase{"MalformedPortNamesAreIgnored",
                   [](TComDrvA& c) {
                       for (const char* text : {"COM", "COMX1", "LPT1", "COM1234", "COM300",
                                                "COM257", "COM0001", "COM-1", "", "COM 1"})
                           c.SetPortName(text);
                   },
                   PortNameIgnored},
        SetterCase{"PortSetsTheName", [](TComDrvA& c) { c.SetPort(pnCOM12); },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.PortName(), "COM12");
                       EXPECT_EQ(c.Port(), pnCOM12);
                   }},
        SetterCase{"CustomPortKeepsTheName",
                   [](TComDrvA& c) {
                       c.SetPortName("COM200");
                       c.SetPort(pnCOM16);
                       c.SetPort(pnCustom);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.PortName(), "COM16");
                       EXPECT_EQ(c.Port(), pnCustom);
                   }},
        SetterCase{"BaudRateValueMeansCustomEvenForATableRate",
                   [](TComDrvA& c) { c.SetBaudRateValue(9600); },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.BaudRate(), brCustom);
                       EXPECT_EQ(c.BaudRateValue(), 9600u);
                   }},
        SetterCase{"CustomBaudRateKeepsTheValue",
                   [](TComDrvA& c) {
                       c.SetBaudRate(br110);
                       c.SetBaudRate(brCustom);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.BaudRate(), brCustom);
                       EXPECT_EQ(c.BaudRateValue(), 110u);
                   }},
        SetterCase{"DataBitsOutsideFiveToEightAreIgnored",
                   [](TComDrvA& c) {
                       c.SetDataBits(4);
                       c.SetDataBits(9);
                       EXPECT_EQ(c.DataBits(), 8u);
                       c.SetDataBits(5);
                   },
                   [](TComDrvA& c) { EXPECT_EQ(c.DataBits(), 5u); }},
        SetterCase{"StopBitsAreOneOrTwoStoredAsTheDriverCode",
                   [](TComDrvA& c) {
                       c.SetStopBits(0);
                       c.SetStopBits(3);
                       EXPECT_EQ(c.StopBits(), 1u);
                       c.SetStopBits(2);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.StopBits(), 2u);
                       EXPECT_EQ(c.StopBitsCode(), 2u);
                   }},
        SetterCase{"ParityWordsAreCaseSensitive",
                   [](TComDrvA& c) {
                       c.SetParityStr("odd");
                       c.SetParityStr("none");
                       EXPECT_EQ(c.Parity(), ptNONE);
                       c.SetParityStr("SPACE");
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.Parity(), ptSPACE);
                       EXPECT_EQ(c.ParityStr(), "SPACE");
                   }},
        SetterCase{"HardwareFlowPinsHwAndSwFlow",
                   [](TComDrvA& c) {
                       c.SetFlow(fcHardware);
                       c.SetHwFlow(hfNONE);
                       c.SetSwFlow(sfXONXOFF);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.HwFlow(), hfRTSCTS);
                       EXPECT_EQ(c.SwFlow(), sfNONE);
                       EXPECT_EQ(c.FlowStr(), "Hardware");
                   }},
        SetterCase{"SoftwareFlow", [](TComDrvA& c) { c.SetFlowStr("Software"); },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.Flow(), fcSoftware);
                       EXPECT_EQ(c.HwFlow(), hfNONE);
                       EXPECT_EQ(c.SwFlow(), sfXONXOFF);
                   }},
        SetterCase{"CustomFlowClearsBothThenTakesThemOneByOne",
                   [](TComDrvA& c) {
                       c.SetFlow(fcHardware);
                       c.SetFlowStr("Custom");
                       EXPECT_EQ(c.HwFlow(), hfNONE);
                       EXPECT_EQ(c.SwFlow(), sfNONE);
                       c.SetHwFlow(hfNONERTSON);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.FlowStr(), "Custom");
                       EXPECT_EQ(c.HwFlow(), hfNONERTSON);
                       EXPECT_EQ(c.SwFlow(), sfNONE);
                   }},
        SetterCase{"UnknownFlowWordsAreIgnored",
                   [](TComDrvA& c) {
                       c.SetFlowStr("hardware");
                       c.SetFlowStr("RTS/CTS");
                   },
                   [](TComDrvA& c) { EXPECT_EQ(c.Flow(), fcNONE); }},
        SetterCase{"BufferSizesAreClamped",
                   [](TComDrvA& c) {
                       c.SetInBufSize(50);
                       c.SetOutBufSize(100000);
                   },
                   [](TComDrvA& c) {
                       EXPECT_EQ(c.InBufSize(), 128u);
                       EXPECT_EQ(c.RxBufSize(), 128u);
                       EXPECT_EQ(c.OutBufSize(), 8192u);
                       EXPECT_EQ(c.TxBufSize(), 8192u);
                   }}),
    [](const testing::TestParamInfo<SetterCase>& param) { return std::string(param.param.name); });

TEST_F(ComDrvATest, WhileOpenPortAndBufferSizesStayAndLineSettingsApplyTogether) {
    com->SetPortName("COM7");
    ASSERT_TRUE(com->Connect());
    com->SetPortName("COM8");
    com->SetPort(pnCOM2);
    com->SetInBufSize(4096);
    com->SetOutBufSize(4096);
    EXPECT_EQ(com->PortName(), "COM7");
    EXPECT_EQ(com->Port(), pnCustom);
    EXPECT_EQ(com->InBufSize(), 2048u);
    EXPECT_EQ(com->OutBufSize(), 2048u);

    com->SetBaudRateValue(250000);
    com->SetDataBits(7);
    com->SetParityStr("MARK");
    com->SetStopBits(2);
    com->SetFlow(fcCustom);
    com->SetHwFlow(hfNONERTSON);
    com->SetSwFlow(sfXONXOFF);
    EXPECT_TRUE(com->SettingsPending());
    const int configured = device->ConfigureCount;
    while (com->SettingsPending()) QCoreApplication::processEvents();
    EXPECT_EQ(device->ConfigureCount, configured + 1) << "one change, all settings at once";
    const LineSettings& line = *device->Settings();
    EXPECT_EQ(line.baudRate, 250000u);
    EXPECT_EQ(line.dataBits, 7u);
    EXPECT_EQ(line.parity, CommParity::Mark);
    EXPECT_EQ(line.stopBits, 2u);
    EXPECT_TRUE(line.rtsOn);
    EXPECT_FALSE(line.rtsCtsHandshake);
    EXPECT_TRUE(line.xonXoff);
    EXPECT_EQ(line.xonXoffLimit, 512u);
}

TEST_F(OpenPortTest, ARefusedSettingWhileOpenKeepsThePortOpenAndTheNewValue) {
    device->FailWith(FakeCommDevice::Op::Configure,
                     {CommError::NotSupported, 22, "driver refuses", {}});
    com->SetBaudRateValue(3);
    EXPECT_TRUE(com->Connected());
    EXPECT_EQ(com->BaudRateValue(), 3u);
    EXPECT_FALSE(com->ApplySettings());
}

// ---------------------------------------------------------------------------------------------
// Connect and Disconnect

TEST_F(ComDrvATest, ConnectOpensTheMappedDeviceAppliesSettingsAndStartsEmpty) {
    com->SetPortName("COM4");
    com->SetEnableDTROnOpen(false);
    com->SetFlow(fcHardware);
    ASSERT_TRUE(com->Connect());
    EXPECT_TRUE(com->Connected());
    EXPECT_EQ(device->OpenedPath(), "/dev/fake-COM4");
    EXPECT_EQ(com->DevicePath(), "/dev/fake-COM4");
    ASSERT_TRUE(device->Settings());
    EXPECT_FALSE(device->Settings()->dtrOn);
    EXPECT_TRUE(device->Settings()->rtsCtsHandshake);
    EXPECT_EQ(device->PurgeCount, 1);
    EXPECT_EQ(device->QueueSizes, std::make_pair(2048u, 2048u));

    EXPECT_TRUE(com->Connect());  // already open: nothing done
    EXPECT_EQ(device->OpenCount, 1);
}

TEST_F(OpenPortTest, TextKeptWhileClosedIsHiddenAndTheNextConnectEmptiesIt) {
    device->Arrive("left");
    At(1000);
    com->Disconnect();
    std::string text = "old";
    EXPECT_FALSE(com->ReadString(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(com->CountRx(), 0);
    device->Arrive("queued while closed");
    ASSERT_TRUE(com->Connect());
    EXPECT_EQ(com->CountRx(), 0);
    EXPECT_EQ(device->PendingInput(), 0u);
}

struct ConnectFailure {
    const char* name;
    std::function<void(FakeCommDevice&, bool& portExists)> arrange;
    CommError kind;
};

void PrintTo(const ConnectFailure& c, std::ostream* os) { *os << c.name; }

class ConnectFailureTest : public ComDrvATest, public testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, LeavesThePortClosedWithTheReason) {
    GetParam().arrange(*device, portExists);
    EXPECT_FALSE(com->Connect());
    EXPECT_FALSE(com->Connected());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(com->LastErrorKind(), GetParam().kind);
    EXPECT_FALSE(com->LastErrorText().empty());
    EXPECT_FALSE(com->SendString("x"));
    EXPECT_FALSE(com->Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectFailureTest,
    testing::Values(
        ConnectFailure{"PortNotInTheMap", [](FakeCommDevice&, bool& exists) { exists = false; },
                       CommError::NotFound},
        ConnectFailure{"PermissionDenied",
                       [](FakeCommDevice& d, bool&) {
                           d.FailWith(FakeCommDevice::Op::Open,
                                      {CommError::PermissionDenied, 13, "Permission denied", "join"});
                       },
                       CommError::PermissionDenied},
        ConnectFailure{"InUse",
                       [](FakeCommDevice& d, bool&) {
                           d.FailWith(FakeCommDevice::Op::Open, {CommError::InUse, 16, "busy", {}});
                       },
                       CommError::InUse},
        ConnectFailure{"SettingsRefused",
                       [](FakeCommDevice& d, bool&) {
                           d.FailWith(FakeCommDevice::Op::Configure,
                                      {CommError::NotSupported, 22, "no 5 data bits", {}});
                       },
                       CommError::NotSupported},
        ConnectFailure{"PurgeFails",
                       [](FakeCommDevice& d, bool&) {
                           d.FailWith(FakeCommDevice::Op::Purge, {CommError::Other, 5, "purge", {}});
                       },
                       CommError::Other},
        ConnectFailure{"QueueSizesRefused",
                       [](FakeCommDevice& d, bool&) {
                           d.FailWith(FakeCommDevice::Op::SetQueueSizes,
                                      {CommError::Other, 22, "sizes", {}});
                       },
                       CommError::Other}),
    [](const testing::TestParamInfo<ConnectFailure>& param) { return std::string(param.param.name); });

// A name stays with the adapter it stood for when it was chosen: the numbering may move, the
// port still opens that adapter, and refuses while it is away rather than open another.
TEST(ComDrvAPin, ANameStaysWithItsAdapterWhereverTheNumberingMoves) {
    std::map<std::string, std::string> names{{"COM3", "/dev/serial/by-id/usb-B"}};
    auto owned = std::make_unique<FakeCommDevice>();
    FakeCommDevice& device = *owned;
    TComDrvA com(nullptr, std::move(owned), SystemTicks(),
                 [&](const std::string& name) -> std::optional<std::string> {
                     auto found = names.find(name);
                     if (found == names.end()) return std::nullopt;
                     return found->second;
                 });
    auto opens = [&](const std::string& expected) {
        const bool opened = com.Connect();
        const std::string path = device.OpenedPath();
        com.Disconnect();
        return opened && path == expected;
    };

    com.SetPortName("COM3");
    EXPECT_TRUE(opens("/dev/serial/by-id/usb-B"));
    EXPECT_EQ(com.PinnedDevice(), "/dev/serial/by-id/usb-B");

    // Another adapter takes the number; the name keeps going to its own.
    names = {{"COM3", "/dev/serial/by-id/usb-A"}, {"COM4", "/dev/serial/by-id/usb-B"}};
    EXPECT_TRUE(opens("/dev/serial/by-id/usb-B"));

    device.Lose();
    EXPECT_FALSE(com.Connect());
    EXPECT_EQ(com.LastErrorKind(), CommError::NotFound);
    EXPECT_EQ(com.LastErrorText().rfind("the adapter chosen as COM3 is unplugged (", 0), 0u)
        << com.LastErrorText();
    device.Return();

    // The same name chosen again keeps its adapter; another name lets it go.
    com.SetPortName("com3");
    EXPECT_TRUE(opens("/dev/serial/by-id/usb-B"));
    com.SetPortName("COM4");
    com.SetPortName("COM3");
    EXPECT_TRUE(opens("/dev/serial/by-id/usb-A"));

    // The setup pins what it showed; not while the port is open.
    com.PinDevice("/dev/ttyS0");
    ASSERT_TRUE(com.Connect());
    com.PinDevice("/dev/ttyS1");
    EXPECT_EQ(com.PinnedDevice(), "/dev/ttyS0");
    com.Disconnect();
    EXPECT_TRUE(opens("/dev/ttyS0"));
}

TEST_F(ComDrvATest, PermissionAdviceReachesTheWindow) {
    device->FailWith(FakeCommDevice::Op::Open,
                     {CommError::PermissionDenied, 13, "/dev/ttyUSB0: Permission denied",
                      "Add your user to the group \"dialout\""});
    EXPECT_FALSE(com->Connect());
    EXPECT_EQ(com->LastErrorText(), "/dev/ttyUSB0: Permission denied");
    EXPECT_EQ(com->LastErrorAdvice(), "Add your user to the group \"dialout\"");
}

// ---------------------------------------------------------------------------------------------
// Poll and reply detection

TEST_F(OpenPortTest, SilentModuleTimesOutAtTheFirstTickAtLeastReplyTimeOutAfterTheQueueEmptied) {
    ticks.Set(1000);
    ASSERT_TRUE(com->SendString("$01M\r"));
    EXPECT_EQ(device->Wire(), "$01M\r");
    EXPECT_EQ(Draining, FlagsNow());  // draining
    At(1010);
    At(1020);
    EXPECT_FALSE(com->TxDone()) << "the command is still in the queue";
    device->DrainAll();
    At(1033);  // queue seen empty: the clock starts here, not at the send
    EXPECT_EQ(Waiting, FlagsNow());
    for (Tick t = 1043; t < 1033 + 80; t += 10) {
        At(t);
        ASSERT_EQ(Waiting, FlagsNow()) << "at " << t;
    }
    At(1112);
    EXPECT_EQ(Waiting, FlagsNow()) << "79 ms after the queue emptied";
    At(1113);
    EXPECT_EQ(TimedOut, FlagsNow());
    std::string reply = "x";
    EXPECT_FALSE(com->ReadString(reply));
    EXPECT_EQ(reply, "");
}

TEST_F(OpenPortTest, BurstsCloserThanTheGapEndOnceAfterTheLast) {
    SendAndDrainAt(0);
    const char* bursts[] = {"!01", "48", "72\r"};
    Tick t = 0;
    for (const char* burst : bursts) {
        device->Arrive(burst);
        for (int i = 0; i < 4; ++i) {  // 40 ms between bursts
            At(t += 10);
            ASSERT_EQ(Waiting, FlagsNow()) << "at " << t;
        }
    }
    // Last growth seen at t = 90; the gap is complete at the first tick 50 ms later.
    At(t += 9);
    At(139);
    EXPECT_EQ(Waiting, FlagsNow());
    At(140);
    EXPECT_EQ(Done, FlagsNow());
    std::string reply;
    EXPECT_TRUE(com->ReadString(reply));
    EXPECT_EQ(reply, "!014872\r");
}

TEST_F(OpenPortTest, TextLeftFromBeforeTheSendCountsAsTheReply) {
    device->Arrive("stale");
    At(0);
    SendAndDrainAt(10);  // LastRxCount starts at 0, so the old text is growth at the next tick
    At(20);
    At(69);
    EXPECT_EQ(Waiting, FlagsNow());
    At(70);
    EXPECT_EQ(Done, FlagsNow());
}

TEST_F(OpenPortTest, ACharacterAfterReplyDoneIsKeptAndChangesNoFlag) {
    SendAndDrainAt(0);
    device->Arrive("!01");
    At(10);
    At(60);
    ASSERT_EQ(Done, FlagsNow());
    device->Arrive("X");
    At(70);
    At(500);
    EXPECT_EQ(Done, FlagsNow());
    EXPECT_EQ(com->CountRx(), 4);
}

TEST_F(OpenPortTest, ReadStringDuringReceivingFallsBackToWaitingOnTheOriginalClock) {
    SendAndDrainAt(0);
    device->Arrive("!0");
    At(10);
    std::string part;
    ASSERT_TRUE(com->ReadString(part));
    At(79);
    EXPECT_EQ(Waiting, FlagsNow());
    At(80);  // judged from ReplyStart: the time-out, though characters came
    EXPECT_EQ(TimedOut, FlagsNow());
}

// A reader that takes the text at every look while a line keeps sending (the configuration
// sequences do): the line is still noise once it has sent for longer than any reply takes,
// before the time-out a quiet line would come to.
TEST_F(OpenPortTest, ALineThatKeepsSendingIsNoiseAlsoWhenTheTextIsReadAsItComes) {
    com->SetReplyTimeOut(500);
    SendAndDrainAt(0);
    std::string part;
    Tick now = 0;
    while (com->Busy() && now < 500) {
        device->Arrive("xyz");
        now += 10;
        At(now);
        com->ReadString(part);
    }
    EXPECT_TRUE(com->ReplyNoise());
    EXPECT_FALSE(com->ReplyTimedOut());
    EXPECT_LT(now, 500);
}

TEST_F(OpenPortTest, LockedTicksReadNothingAndChangeNothingThenTheNextTickCatchesUp) {
    SendAndDrainAt(0);
    device->Arrive("!01");
    At(10);
    com->LockRx();
    com->LockRx();
    device->Arrive("more");
    At(100);
    com->UnlockRx();
    At(110);
    EXPECT_EQ(device->PendingInput(), 4u);
    EXPECT_EQ(com->CountRx(), 3);
    EXPECT_EQ(Waiting, FlagsNow());
    com->UnlockRx();
    EXPECT_EQ(com->RxLockCount(), 0);
    At(120);  // reads "more": growth restarts the gap
    EXPECT_EQ(Waiting, FlagsNow());
    EXPECT_EQ(com->CountRx(), 7);
    At(170);
    EXPECT_EQ(Done, FlagsNow());
}

TEST_F(OpenPortTest, AGapThatPassedWhileLockedEndsAtTheFirstUnlockedTick) {
    SendAndDrainAt(0);
    device->Arrive("!01");
    At(10);
    com->LockRx();
    At(200);
    EXPECT_EQ(Waiting, FlagsNow());
    com->UnlockRx();
    At(210);
    EXPECT_EQ(Done, FlagsNow());
}

TEST_F(OpenPortTest, DisconnectMidRequestPutsTheStateAtRest) {
    SendAndDrainAt(0);
    device->Arrive("!0");
    At(10);
    com->Disconnect();
    EXPECT_EQ(Rest, FlagsNow());
    EXPECT_EQ(com->CountRx(), 0);
    EXPECT_FALSE(device->IsOpen());
    At(1000);  // a tick while closed does nothing
    EXPECT_EQ(Rest, FlagsNow());
}

// A tick below the stored start (the counter wrapped) starts the interval again at that tick.
TEST_F(OpenPortTest, TheTickWrapRestartsTheIntervalInsteadOfEndingIt) {
    SendAndDrainAt(0xFFFFFFC0u);
    At(0xFFFFFFFFu);  // 63 ms, plain unsigned difference near the top
    EXPECT_EQ(Waiting, FlagsNow());
    At(0x00000005u);  // wrapped: the time-out starts again here
    At(0x00000054u);  // 79 ms later
    EXPECT_EQ(Waiting, FlagsNow());
    At(0x00000055u);
    EXPECT_EQ(TimedOut, FlagsNow());

    SendAndDrainAt(0xFFFFFFE0u);
    device->Arrive("!");
    At(0xFFFFFFF0u);  // growth: the gap starts
    At(0x00000005u);  // wrapped: the gap starts again here
    At(0x00000036u);  // 49 ms later
    EXPECT_EQ(Waiting, FlagsNow());
    At(0x00000037u);
    EXPECT_EQ(Done, FlagsNow());
}

TEST_F(OpenPortTest, DrainingBlocksEveryReplyRuleAndTheEmptyingTickChecksNothing) {
    com->SetReplyTimeOut(0);
    com->SetRxDelimitTime(0);
    ticks.Set(0);
    ASSERT_TRUE(com->SendString("$01M\r"));
    device->Arrive("!01");
    for (Tick t = 10; t <= 5000; t += 10) At(t);
    EXPECT_EQ(Draining, FlagsNow());
    EXPECT_EQ(com->CountRx(), 3);
    device->Drain(4);
    At(5010);
    EXPECT_FALSE(com->TxDone()) << "one byte is still queued";
    device->Drain(1);
    At(5020);
    EXPECT_EQ(Waiting, FlagsNow()) << "even with zero limits no rule runs in this tick";
    At(5020);  // growth from 0 to 3 restarts the gap
    EXPECT_EQ(Waiting, FlagsNow());
    At(5020);
    EXPECT_EQ(Done, FlagsNow());
}

TEST_F(OpenPortTest, ANewSendClearsTheOutcomeAndArmsAgain) {
    SendAndDrainAt(0);
    At(80);
    ASSERT_EQ(TimedOut, FlagsNow());
    ASSERT_TRUE(com->SendString("$02M\r"));
    EXPECT_EQ(Draining, FlagsNow());
    EXPECT_TRUE(com->SendString(""));
    EXPECT_TRUE(com->Busy());
    EXPECT_EQ(device->Wire(), "$01M\r$02M\r");
}

TEST_F(ComDrvATest, EachTickReadsAtMostInBufSizeAndReportsEveryByte) {
    com->SetInBufSize(128);
    std::vector<std::string> events;
    com->OnReceiveData = [&](TComDrvA* sender, const std::string& text, std::uint32_t size) {
        EXPECT_EQ(sender, com.get());
        EXPECT_EQ(text.size(), size);
        events.push_back(text);
    };
    ASSERT_TRUE(com->Connect());
    std::string data(300, 'a');
    data[5] = '\0';
    data[299] = '\xFF';
    device->Arrive(data);
    At(10);
    At(20);
    At(30);
    At(40);
    EXPECT_EQ(device->ReadCapacities, (std::vector<std::size_t>{128, 128, 44}));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0] + events[1] + events[2], data);
    std::string all;
    EXPECT_TRUE(com->ReadString(all));
    EXPECT_EQ(all, data);
}

TEST_F(OpenPortTest, AFailedQueueQueryReadsNothingAndTheNextTickTriesAgain) {
    SendAndDrainAt(0);
    device->Arrive("!01");
    device->FailWith(FakeCommDevice::Op::QueueCounts, {CommError::Other, 22, "glitch", {}});
    At(10);
    EXPECT_EQ(com->CountRx(), 0);
    EXPECT_TRUE(com->Connected());
    device->Heal(FakeCommDevice::Op::QueueCounts);
    device->FailWith(FakeCommDevice::Op::Read, {CommError::Other, 22, "glitch", {}});
    At(20);
    EXPECT_EQ(com->CountRx(), 0);
    device->Heal(FakeCommDevice::Op::Read);
    At(30);
    EXPECT_EQ(com->CountRx(), 3);
}

// ---------------------------------------------------------------------------------------------
// When the component looks at the port by itself

// With a readiness descriptor the port is read when bytes arrive; by itself the component looks
// only at the tick at which a rule can next decide something, and never while no reply is armed.
TEST_F(ComDrvATest, WithReadinessItLooksOnlyWhenARuleCanDecide) {
    GiveReadiness();
    com->SetReplyTimeOut(80);
    com->SetRxDelimitTime(50);
    ASSERT_TRUE(com->Connect());
    EXPECT_EQ(com->NextLook(), std::nullopt) << "at rest nothing wakes the program";
    ticks.Set(1000);
    ASSERT_TRUE(com->SendString("$01M\r"));
    // Five characters take 5.2 ms at 9600 bit/s; the transmitter cannot be empty before.
    EXPECT_EQ(com->NextLook(), Tick{1006});
    // A transmitter still busy after that is asked again at growing intervals, up to the poll
    // interval: a send held back by flow control costs no more than the old poll did.
    const std::pair<Tick, Tick> asked[] = {{1006, 1008}, {1008, 1012}, {1012, 1020}, {1020, 1030}, {1030, 1040}};
    for (const auto& [at, next] : asked) {
        At(at);
        ASSERT_FALSE(com->TxDone()) << at;
        EXPECT_EQ(com->NextLook(), next) << at;
    }
    device->DrainAll();
    At(1040);
    EXPECT_EQ(Waiting, FlagsNow());
    EXPECT_EQ(com->NextLook(), Tick{1120}) << "the time-out, counted from the end of the command";
    device->Arrive("!01");
    At(1050);
    EXPECT_EQ(com->NextLook(), Tick{1100}) << "the gap, counted from the arrival";
    device->Arrive("4872\r");
    At(1070);
    EXPECT_EQ(com->NextLook(), Tick{1120});
    At(1120);
    EXPECT_EQ(Done, FlagsNow());
    EXPECT_EQ(com->NextLook(), std::nullopt);
}

// A device without readiness (as on Windows) is polled every PollInterval, but only while a
// reply is armed.
TEST_F(OpenPortTest, WithoutReadinessItPollsOnlyWhileAReplyIsArmed) {
    EXPECT_EQ(com->NextLook(), std::nullopt);
    SendAndDrainAt(1000);
    EXPECT_EQ(com->NextLook(), Tick{1010});
    for (Tick t = 1010; t < 1080; t += 10) At(t);
    EXPECT_EQ(com->NextLook(), Tick{1080}) << "a deadline before the next poll comes first";
    At(1080);
    EXPECT_EQ(TimedOut, FlagsNow());
    EXPECT_EQ(com->NextLook(), std::nullopt);
}

// Where the driver cannot tell that its transmitter is empty (a pseudo-terminal, a USB
// adapter), the command has left the line once the line has had the time its characters need:
// start bit, data bits, parity and stop bits at the baud rate, rounded up to the millisecond.
// Nothing is left to decide before the time-out then, so no look is planned at the frame's end.
// Only an output queue that still holds bytes by then moves the end to the look that sees it
// empty.
TEST_F(ComDrvATest, WithoutATransmitterReportTheFrameTakesItsTimeOnTheLine) {
    struct Case {
        const char* name;
        std::uint32_t baud, dataBits, stopBits;
        TParity parity;
        std::string command;
        Tick lineMs;
    };
    const std::vector<Case> cases = {
        {"9600 8N1, five characters: 5.2 ms", 9600, 8, 1, ptNONE, "$01M\r", 6},
        {"9600 7E2: eleven bits a character, 5.7 ms", 9600, 7, 2, ptEVEN, "$01M\r", 6},
        {"1200 8N1: 41.7 ms", 1200, 8, 1, ptNONE, "$01M\r", 42},
        {"115200 8N1: 0.4 ms", 115200, 8, 1, ptNONE, "$01M\r", 1},
        {"9600 8N1, forty characters: 41.7 ms", 9600, 8, 1, ptNONE, std::string(39, 'x') + "\r", 42},
    };
    GiveReadiness();
    device->SetTransmitterReport(false);
    ASSERT_TRUE(com->Connect());
    com->SetReplyTimeOut(80);
    Tick sent = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com->SetBaudRateValue(c.baud);
        com->SetDataBits(c.dataBits);
        com->SetStopBits(c.stopBits);
        com->SetParity(c.parity);

        sent += 1000;
        ticks.Set(sent);
        ASSERT_TRUE(com->SendString(c.command));
        device->DrainAll();  // as a pseudo-terminal's queue does, at once
        const Tick left = sent + c.lineMs;
        EXPECT_EQ(com->NextLook(), left + 80);
        At(left - 1);
        EXPECT_FALSE(com->TxDone());
        At(left + 30);  // a look that comes late still counts from the end on the line
        EXPECT_EQ(Waiting, FlagsNow());
        At(left + 79);
        EXPECT_EQ(Waiting, FlagsNow());
        At(left + 80);
        EXPECT_EQ(TimedOut, FlagsNow());

        sent += 1000;
        ticks.Set(sent);
        ASSERT_TRUE(com->SendString(c.command));
        device->SetOutputQueued(1);
        At(sent + c.lineMs);
        EXPECT_FALSE(com->TxDone()) << "the queue still holds a byte";
        device->DrainAll();
        At(sent + c.lineMs + 3);
        EXPECT_TRUE(com->TxDone());
        EXPECT_EQ(com->NextLook(), sent + c.lineMs + 3 + 80);
    }
}

// An on-board UART's FIFO and shift register hold bytes after the output queue count says
// empty; its transmitter report decides, so the time-out does not start early.
TEST_F(OpenPortTest, AUartsTransmitterReportOutranksItsEmptyQueue) {
    ticks.Set(1000);
    ASSERT_TRUE(com->SendString("$01M\r"));
    device->DrainAll();
    device->SetTransmitterFifo(5);
    At(1020);
    EXPECT_EQ(com->OutFreeSpace(), com->OutBufSize()) << "the queue count says empty";
    EXPECT_EQ(Draining, FlagsNow());
    device->SetTransmitterFifo(0);
    At(1030);
    EXPECT_EQ(Waiting, FlagsNow());
    At(1109);
    EXPECT_EQ(Waiting, FlagsNow());
    At(1110);
    EXPECT_EQ(TimedOut, FlagsNow());
}

// The windows step when the port has news: bytes have arrived, or the request has ended (by
// its reply, by the time-out, or by the loss of the device), each said once.
TEST_F(OpenPortTest, ReceivedAndReplyEndedTellTheWindowsWhenToLook) {
    int received = 0, ended = 0;
    QObject::connect(com.get(), &TComDrvA::Received, [&] { ++received; });
    QObject::connect(com.get(), &TComDrvA::ReplyEnded, [&] {
        ++ended;
        EXPECT_FALSE(com->Busy());
    });
    SendAndDrainAt(0);
    device->Arrive("!01");
    At(10);
    device->Arrive("4872\r");
    At(20);
    At(69);
    EXPECT_EQ(std::make_pair(received, ended), std::make_pair(2, 0));
    At(70);
    At(80);
    EXPECT_EQ(std::make_pair(received, ended), std::make_pair(2, 1)) << "the reply, once";
    device->Arrive("X");
    At(90);
    EXPECT_EQ(std::make_pair(received, ended), std::make_pair(3, 1)) << "late bytes end nothing";

    std::string taken;
    ASSERT_TRUE(com->ReadString(taken));
    SendAndDrainAt(100);
    At(180);
    EXPECT_EQ(ended, 2) << "the time-out";
    SendAndDrainAt(200);
    device->Lose();
    At(210);
    EXPECT_EQ(ended, 3) << "the loss of the device";
    EXPECT_EQ(TimedOut, FlagsNow());
    At(290);
    EXPECT_EQ(ended, 3);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(ComDrvATest, SendWritesInChunksOfTheFreeQueueSpace) {
    com->SetOutBufSize(128);
    ASSERT_TRUE(com->Connect());
    device->OnQueueQuery = [&] { device->Drain(100); };
    std::string block(300, 'z');
    EXPECT_EQ(com->SendData(block.data(), 300), 300u);
    EXPECT_EQ(device->Wire(), block);
    EXPECT_LE(device->PeakOutputQueued, 128u);
}

// A frame that the device takes in pieces goes out whole, piece by piece as it makes room,
// without the caller waiting; until its last byte is with the driver it is still on its way.
TEST_F(OpenPortTest, AFrameGoesOutInPiecesAsTheDeviceMakesRoom) {
    int failed = 0;
    QObject::connect(com.get(), &TComDrvA::SendFailed, [&] { ++failed; });
    device->SetWriteLimit(2);
    ASSERT_TRUE(com->SendString("$01M\r"));
    EXPECT_EQ(device->Wire(), "$0");
    device->DrainAll();
    At(ticks.Now() + 100);
    EXPECT_EQ(Draining, FlagsNow()) << "the rest of the frame is still to go";
    device->SetWriteLimit(1);
    ASSERT_TRUE(WaitUntil([&] { return device->Wire() == "$01"; }));
    device->LiftWriteLimit();
    ASSERT_TRUE(WaitUntil([&] { return device->Wire() == "$01M\r"; }));
    device->DrainAll();
    At(ticks.Now() + 1);
    EXPECT_EQ(Waiting, FlagsNow());
    EXPECT_EQ(failed, 0);
}

// A command given while the one before is still on its way is not taken: it would follow it
// unawaited. The one before goes on to its own end.
TEST_F(OpenPortTest, ACommandWhileTheOneBeforeDrainsIsNotTaken) {
    device->SetWriteLimit(2);
    ASSERT_TRUE(com->SendString("\r\r\r"));
    EXPECT_FALSE(com->SendString("$01M\r"));
    EXPECT_EQ(com->LastErrorText(), "the port has not yet taken the command before this one (2 of its 3 bytes went)");
    device->LiftWriteLimit();
    ASSERT_TRUE(WaitUntil([&] { return device->Wire() == "\r\r\r"; }));
    ASSERT_TRUE(com->SendString("$01M\r"));
    EXPECT_EQ(device->Wire(), "\r\r\r$01M\r");
}

// One deadline covers the whole frame, however the device keeps taking a little: the frame's
// time on the line and the write limit, counted from when it was queued.
TEST_F(OpenPortTest, OneDeadlineCoversTheWholeFrame) {
    int failed = 0;
    QObject::connect(com.get(), &TComDrvA::SendFailed, [&] { ++failed; });
    QElapsedTimer clock;
    clock.start();
    // A byte every 10 ms: 300 bytes would take 3 s, far beyond the 513 ms they have at 9600.
    device->OnQueueQuery = [&] {
        const auto allowed = static_cast<std::size_t>(clock.elapsed() / 10);
        device->SetWriteLimit(allowed > device->Wire().size() ? allowed - device->Wire().size() : 0);
    };
    ASSERT_TRUE(com->SendString(std::string(299, 'x') + "\r"));
    ASSERT_TRUE(WaitUntil([&] { return failed > 0; }));
    EXPECT_GE(clock.elapsed(), 513);
    EXPECT_GT(device->Wire().size(), 0u);
    EXPECT_LT(device->Wire().size(), 300u);
    EXPECT_NE(com->LastErrorText().find(" of the 300 bytes of the command in 513 ms"), std::string::npos)
        << com->LastErrorText();
    EXPECT_NE(com->LastErrorText().find("took " + std::to_string(device->Wire().size()) + " of"),
              std::string::npos)
        << "the count is what went to the driver: " << com->LastErrorText();
    EXPECT_EQ(Rest, FlagsNow());
    EXPECT_EQ(failed, 1);
}

// A device that goes away while a frame drains is the lost device, told once; no write error.
TEST_F(OpenPortTest, ALossWhileAFrameDrainsIsTheLostDevice) {
    int failed = 0, lost = 0, ended = 0;
    QObject::connect(com.get(), &TComDrvA::SendFailed, [&] { ++failed; });
    QObject::connect(com.get(), &TComDrvA::DeviceLost, [&] { ++lost; });
    QObject::connect(com.get(), &TComDrvA::ReplyEnded, [&] { ++ended; });
    device->SetWriteLimit(3);
    ASSERT_TRUE(com->SendString("$01M\r"));
    device->Lose();
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; }));
    EXPECT_FALSE(com->Connected());
    EXPECT_EQ(TimedOut, FlagsNow());
    EXPECT_EQ(com->LastErrorKind(), CommError::DeviceLost);
    QTest::qWait(300);  // past the frame's deadline
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(failed, 0);
}

// A command that does not go out in full gets no reply, so nothing is awaited: the request is at
// rest at once, nothing of the command can reach the line later, and the reason is there for
// the message. Otherwise it would read as a silent module ("Timeout!", "No modules found").
struct UnsentCase {
    const char* name;
    std::function<void(FakeCommDevice&, TComDrvA&)> hold;
    bool later;        // told by SendFailed once the deadline has passed, not by SendString
    const char* wire;  // what went out
    CommError kind;
    const char* reason;
};

void PrintTo(const UnsentCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsentCommand : public ComDrvATest, public testing::WithParamInterface<UnsentCase> {};

TEST_P(UnsentCommand, EndsTheRequestAtOnceWithTheReason) {
    const UnsentCase& c = GetParam();
    int ended = 0, failed = 0;
    QObject::connect(com.get(), &TComDrvA::ReplyEnded, [&] { ++ended; });
    QObject::connect(com.get(), &TComDrvA::SendFailed, [&] { ++failed; });
    ASSERT_TRUE(com->Connect());
    c.hold(*device, *com);
    device->OnQueueQuery = [&] { ticks.Advance(1); };
    EXPECT_EQ(com->SendString("$01M\r"), c.later);
    if (c.later) {
        EXPECT_TRUE(WaitUntil([&] { return failed > 0; }));
    }
    EXPECT_EQ(failed, c.later ? 1 : 0);
    EXPECT_EQ(device->Wire(), c.wire);
    EXPECT_EQ(Rest, FlagsNow());
    EXPECT_EQ(com->NextLook(), std::nullopt) << "nothing to look for";
    EXPECT_EQ(device->OutputQueued(), 0u) << "what was held back is dropped";
    EXPECT_TRUE(com->Connected());
    EXPECT_EQ(com->LastErrorKind(), c.kind);
    EXPECT_NE(com->LastErrorText().find(c.reason), std::string::npos) << com->LastErrorText();
    for (Tick t = 0; t < 2000; t += 100) At(ticks.Now() + 100);
    EXPECT_EQ(ended, 0) << "no request was out";

    // Once the port takes commands again, they are answered as ever.
    device->LiftWriteLimit();
    device->Heal(FakeCommDevice::Op::Write);
    device->SetModemLines(mlCTS);
    device->OnQueueQuery = nullptr;
    SendAndDrainAt(ticks.Now());
    EXPECT_EQ(Waiting, FlagsNow());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsentCommand,
    testing::Values(
        UnsentCase{"Refused", [](FakeCommDevice& d, TComDrvA&) { d.SetWriteLimit(0); }, true, "",
                   CommError::Timeout,
                   "the port took none of the 5 bytes of the command in 200 ms"},
        UnsentCase{"Short", [](FakeCommDevice& d, TComDrvA&) { d.SetWriteLimit(3); }, true, "$01",
                   CommError::Timeout, "the port took 3 of the 5 bytes of the command in 206 ms"},
        UnsentCase{"ModemLinesOff",
                   [](FakeCommDevice&, TComDrvA& c) { c.SetCheckLineStatus(true); }, false, "",
                   CommError::Other, "no modem input line"},
        UnsentCase{"WriteFails",
                   [](FakeCommDevice& d, TComDrvA&) {
                       d.FailWith(FakeCommDevice::Op::Write,
                                  {CommError::Other, 22, "fake: Invalid argument", {}});
                   },
                   false, "", CommError::Other, "fake: Invalid argument"}),
    [](const testing::TestParamInfo<UnsentCase>& param) { return std::string(param.param.name); });

TEST_F(OpenPortTest, WithCheckLineStatusAllLinesOffStopsBeforeTheWrite) {
    com->SetCheckLineStatus(true);
    EXPECT_EQ(com->SendData("$01M\r", 5), 0u);
    EXPECT_EQ(device->Wire(), "");
    EXPECT_EQ(Rest, FlagsNow()) << "nothing is awaited of a command that did not go";
    device->SetModemLines(mlDSR);
    EXPECT_EQ(com->SendData("$01M\r", 5), 5u);
}

TEST_F(ComDrvATest, ClosedPortOperationsDoNothing) {
    std::string block = "abc";
    EXPECT_EQ(com->SendData(block.data(), 3), 0u);
    EXPECT_FALSE(com->SendString("abc"));
    EXPECT_TRUE(com->SendString(""));
    EXPECT_FALSE(com->FlushBuffers(true, true));
    EXPECT_FALSE(com->ApplySettings());
    EXPECT_EQ(com->OutFreeSpace(), 0u);
    EXPECT_EQ(com->GetLineStatus(), 0u);
    EXPECT_EQ(Rest, FlagsNow());
    EXPECT_EQ(device->OpenCount, 0);
}

TEST_F(ComDrvATest, QueriesWhileOpen) {
    com->SetOutBufSize(1000);
    ASSERT_TRUE(com->Connect());
    device->SetModemLines(mlCTS | mlDSR | mlRING | mlDCD);
    EXPECT_EQ(com->GetLineStatus(), unsigned(lsCTS | lsDSR | lsRING | lsRLSD));
    device->SetModemLines(mlDCD);
    EXPECT_EQ(com->GetLineStatus(), unsigned(lsRLSD));
    device->FailWith(FakeCommDevice::Op::ModemLines, {CommError::Other, 22, "no", {}});
    EXPECT_EQ(com->GetLineStatus(), 0u);

    std::string block(300, 'q');
    com->SendData(block.data(), 300);
    EXPECT_EQ(com->OutFreeSpace(), 700u);
    device->SetOutputQueued(1200);  // a driver that counts more than OutBufSize
    EXPECT_EQ(com->OutFreeSpace(), 0u) << "no room, not a wrapped count";

    device->Arrive("in");
    At(1000);
    EXPECT_EQ(com->CountRx(), 2);
    EXPECT_TRUE(com->FlushBuffers(false, false));
    EXPECT_EQ(com->CountRx(), 0) << "the receive text is emptied whatever the arguments";
    EXPECT_EQ(device->OutputQueued(), 1200u);
    EXPECT_TRUE(com->FlushBuffers(false, true));
    EXPECT_EQ(device->OutputQueued(), 0u);
}

// ---------------------------------------------------------------------------------------------
// A device that goes away

TEST_F(OpenPortTest, ALostDeviceIsSeenOnceClosesThePortAndEndsTheRequest) {
    int lost = 0;
    QObject::connect(com.get(), &TComDrvA::DeviceLost, [&] {
        ++lost;
        EXPECT_FALSE(com->Connected());
    });
    SendAndDrainAt(0);
    device->Arrive("!0");
    At(10);
    device->Lose();
    for (Tick t = 20; t < 2000; t += 10) At(t);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(com->Connected());
    EXPECT_EQ(device->CloseCount, 1);
    EXPECT_EQ(TimedOut, FlagsNow()) << "the request that was out ends without a reply";
    EXPECT_EQ(com->LastErrorKind(), CommError::DeviceLost);
    EXPECT_FALSE(com->LastErrorText().empty());
    const int queriesAfterLoss = device->QueueQueryCount;
    At(3000);
    EXPECT_EQ(device->QueueQueryCount, queriesAfterLoss) << "a closed port is not polled";

    EXPECT_FALSE(com->Connect());
    EXPECT_EQ(com->LastErrorKind(), CommError::NotFound);
    device->Return();
    ASSERT_TRUE(com->Connect());
    EXPECT_EQ(com->CountRx(), 0);
    SendAndDrainAt(4000);
    device->Arrive("!014872\r");
    At(4010);
    At(4060);
    EXPECT_EQ(Done, FlagsNow());
    EXPECT_EQ(lost, 1);
}

TEST_F(OpenPortTest, ALossDuringASendEndsItAtOnce) {
    int lost = 0;
    QObject::connect(com.get(), &TComDrvA::DeviceLost, [&] { ++lost; });
    device->FailWith(FakeCommDevice::Op::Write, {CommError::DeviceLost, 5, "Input/output error", {}});
    device->OnQueueQuery = [&] { ticks.Advance(1); };
    const Tick start = ticks.Now();
    EXPECT_FALSE(com->SendString("$01M\r"));
    EXPECT_LT(ticks.Now() - start, 5u) << "no waiting out the write limit on a dead device";
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(com->Connected());
    EXPECT_EQ(TimedOut, FlagsNow());
}

TEST(PlatformTest, NamesTheRunningSystem) {
    SystemVersion version = QuerySystemVersion();
    ASSERT_TRUE(version.known);
    EXPECT_EQ(PlatformCode(), "LNX");
    EXPECT_EQ(PlatformVersion(), version.major * 65536 + version.minor);
    EXPECT_GE(version.major, 3u);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// An adapter that echoes: its own frame, coming back first, is dropped before the reply rules
// see it, so it neither starts a reply nor ends one.

TEST_F(ComDrvATest, EchoOfTheFrameNeitherStartsNorEndsTheReply) {
    com->SetReplyTimeOut(80);
    com->SetRxDelimitTime(50);
    ASSERT_TRUE(com->Connect());
    int found = 0;
    QObject::connect(com.get(), &TComDrvA::EchoFound, [&] { ++found; });

    // Automatic: the first request that gets bytes back sees its frame come back whole.
    ticks.Set(1000);
    ASSERT_TRUE(com->SendString("$01M\r"));
    device->Arrive("$0");
    At(1001);
    device->DrainAll();
    device->Arrive("1M\r");
    At(1002);
    EXPECT_EQ(com->CountRx(), 0);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(com->EchoRemoved());
    // Nothing else comes: the request times out as on a clean line.
    At(1100);
    EXPECT_EQ(FlagsNow(), TimedOut);

    // The next echo arrives in pieces with the reply behind it; the reply alone is taken.
    ticks.Set(1200);
    ASSERT_TRUE(com->SendString("$02M\r"));
    device->DrainAll();
    device->Arrive("$02");
    At(1201);
    device->Arrive("M\r!024872\r");
    At(1210);
    EXPECT_EQ(FlagsNow(), Waiting);
    At(1260);
    EXPECT_EQ(FlagsNow(), Done);
    std::string reply;
    ASSERT_TRUE(com->ReadString(reply));
    EXPECT_EQ(reply, "!024872\r");
    EXPECT_EQ(found, 1) << "said once a session";

    // A new session finds out again.
    com->Disconnect();
    ASSERT_TRUE(com->Connect());
    EXPECT_FALSE(com->EchoRemoved());
}

// A command the port did not take whole is dropped with what the driver still held, so no
// echo of it comes back; the echo of the next command is still recognised and its reply kept
// whole.
TEST_F(ComDrvATest, ACommandThatDidNotGoOutLeavesNoEchoAwaited) {
    com->SetEchoMode(emAlways);
    com->SetReplyTimeOut(80);
    com->SetRxDelimitTime(50);
    ASSERT_TRUE(com->Connect());
    device->SetWriteLimit(3);
    device->OnQueueQuery = [&] { ticks.Advance(1); };
    bool failed = false;
    QObject::connect(com.get(), &TComDrvA::SendFailed, [&] { failed = true; });
    EXPECT_TRUE(com->SendString("$01M\r"));
    ASSERT_TRUE(WaitUntil([&] { return failed; }));
    ASSERT_EQ(device->Wire(), "$01");
    device->LiftWriteLimit();
    device->OnQueueQuery = nullptr;

    ticks.Set(5000);
    ASSERT_TRUE(com->SendString("$02M\r"));
    device->DrainAll();
    device->Arrive("$02M\r!024872\r");
    At(5001);
    At(5002);
    At(5060);
    EXPECT_EQ(FlagsNow(), Done);
    std::string reply;
    ASSERT_TRUE(com->ReadString(reply));
    EXPECT_EQ(reply, "!024872\r");
}

TEST_F(ComDrvATest, EchoSettingNeverKeepsTheEchoAsTheReply) {
    com->SetEchoMode(emNever);
    ASSERT_TRUE(com->Connect());
    SendAndDrainAt(1000);
    device->Arrive("$01M\r");
    At(1001);
    EXPECT_EQ(com->CountRx(), 5);
    EXPECT_FALSE(com->EchoRemoved());
}

// The kernel's RS-485 direction control is asked for at every open where it is chosen; a
// driver that cannot refuses the open with its reason, and a port without the option leaves
// the driver alone.
TEST_F(ComDrvATest, Rs485DirectionIsSwitchedOnAtOpenOrTheOpenSaysWhyNot) {
    ASSERT_TRUE(com->Connect());
    EXPECT_FALSE(device->Rs485On);
    com->Disconnect();

    com->SetRs485Direction(true);
    ASSERT_TRUE(com->Connect());
    EXPECT_TRUE(device->Rs485On);
    com->Disconnect();

    device->FailWith(
        FakeCommDevice::Op::Rs485,
        {CommError::NotSupported, 25, "fake: the driver cannot switch RS-485 direction", {}});
    EXPECT_FALSE(com->Connect());
    EXPECT_FALSE(com->Connected());
    EXPECT_EQ(com->LastErrorKind(), CommError::NotSupported);
    EXPECT_NE(com->LastErrorText().find("RS-485"), std::string::npos) << com->LastErrorText();
}
