// The configuration request sequences without a window, on a port whose arriving bytes the
// test controls.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigSequencer.h"
#include "support/FakeCommDevice.h"
#include "platform/TickCount.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "serial/ComDrvA.h"

namespace {

// How received text becomes a reply, on a port whose arriving bytes the test controls: a reply
// is recognised once it begins with "!" and holds a CR, checked and stripped of its frame, and
// handed over at the next call.
struct CollectCase {
    const char* name;
    bool checkSum;
    std::vector<std::string> pieces;  // arriving one per step
    bool complete;
    std::string replyText;
};

void PrintTo(const CollectCase& test, std::ostream* out) { *out << test.name; }

class ConfigCollectReply : public testing::TestWithParam<CollectCase> {};

TEST_P(ConfigCollectReply, AcceptsOnlyCompleteValidReplies) {
    const CollectCase& test = GetParam();
    auto owned = std::make_unique<FakeCommDevice>();
    FakeCommDevice& device = *owned;
    FakeTicks ticks;
    TComDrvA port(nullptr, std::move(owned), ticks,
                  [](const std::string&) { return std::optional<std::string>("/dev/fake"); });
    ASSERT_TRUE(port.Connect());
    TConfigSequencer sequencer;
    sequencer.AttachPort(port);
    sequencer.UseCheckSum = test.checkSum;
    sequencer.FailCount = 2;
    sequencer.SendCommand("$01M");
    EXPECT_EQ(device.Wire(), BuildFrame("$01M", test.checkSum));

    for (const std::string& piece : test.pieces) {
        device.Arrive(piece);
        port.PollTick();
        EXPECT_FALSE(sequencer.CollectReply()) << "a reply is handed over one step after it is recognised";
    }
    EXPECT_EQ(sequencer.ReplyComplete, test.complete);
    EXPECT_EQ(sequencer.ReplyText, test.replyText);
    EXPECT_EQ(sequencer.FailCount, test.complete ? 0 : 2);

    // What arrives later is taken from the port and dropped once the reply is complete.
    device.Arrive("!01xyz\r");
    port.PollTick();
    EXPECT_EQ(sequencer.CollectReply(), test.complete);
    if (test.complete) {
        EXPECT_EQ(sequencer.ReplyText, test.replyText);
        std::string left;
        EXPECT_FALSE(port.ReadString(left));
    }
}

std::string WithSum(const std::string& text) { return text + CheckSumText(text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigCollectReply,
    testing::Values(
        CollectCase{"AddressOnly", false, {"!01\r"}, true, "!01"},
        CollectCase{"TooShortWaitsForMore", false, {"!0\r"}, false, "!0\r"},
        CollectCase{"InPieces", false, {"!0", "14", "872", "\r"}, true, "!014872"},
        CollectCase{"TextAfterTheCr", false, {"!014872\r!02"}, true, "!014872"},
        CollectCase{"NoLeadingMark", false, {"?01\r", "!014872\r"}, false, "?01\r!014872\r"},
        CollectCase{"NoCr", false, {"!014872"}, false, "!014872"},
        CollectCase{"CheckSumRight", true, {WithSum("!014872") + "\r"}, true, "!014872"},
        CollectCase{"CheckSumWrong", true, {"!01487200\r"}, false, ""},
        CollectCase{"CheckSumLowerCase", true, {"!0148755a\r"}, false, ""},  // the sum is "5A"
        CollectCase{"AnotherAddress", false, {"!054872\r"}, false, "!054872\r"},
        CollectCase{"NoiseThatBeginsLikeAReply", false, {"!\"#$%&'()*+,-./0\r"}, false,
                    "!\"#$%&'()*+,-./0\r"},
        CollectCase{"CheckSumMissing", true, {"!014872\r"}, false, ""}),
    [](const testing::TestParamInfo<CollectCase>& param) { return param.param.name; });

// The sequences driven step by step against a module played by the test: each command it
// answers arrives at the port, a silent one lets the reply time-out pass.
class ConfigSequencerSteps : public testing::Test, public TConfigValues {
protected:
    ConfigSequencerSteps() {
        auto owned = std::make_unique<FakeCommDevice>();
        device = owned.get();
        port = std::make_unique<TComDrvA>(nullptr, std::move(owned), ticks,
                                          [](const std::string&) { return std::optional<std::string>("/dev/fake"); });
        port->SetReplyTimeOut(500);
        EXPECT_TRUE(port->Connect());
        sequencer.AttachPort(*port);
        sequencer.SetValues(*this);
        sequencer.ModuleName = "4872";
        sequencer.DeviceAddress = 5;
        QObject::connect(&sequencer, &TConfigSequencer::NoReply, [this] { ++noReplies; });
        QObject::connect(&sequencer, &TConfigSequencer::WrongModule,
                         [this](const std::string& name) { otherNames.push_back(name); });
        QObject::connect(&sequencer, &TConfigSequencer::Rested, [this] { ++rests; });
        // Steps are run by hand; the event loop that would run them does not run here.
        sequencer.Start();
    }

    // One step; the command it sent leaves the line, and the module answers it (or not).
    void Step(const std::optional<std::string>& answer) {
        device->ClearWire();
        sequencer.Step();
        device->DrainAll();
        ticks.Advance(1);
        port->PollTick();
        if (answer) device->Arrive(*answer + "\r");
        ticks.Advance(answer ? 60 : 600);
        port->PollTick();
        port->PollTick();
    }

    std::string DeviceIdToWrite() override { return deviceId; }
    std::string DelimiterToWrite() override { return delimiter; }
    std::uint16_t GateTimeToWrite() override { return gateTime; }
    TConfigWrite ConfigurationToWrite() override { return {config, true}; }

    // A write alone, as an Update asks for it once the dialog has read the module.
    void RequestWriteOnly() {
        sequencer.Reset();
        sequencer.ConnectCheckRequested = false;
        sequencer.ReadRequested = false;
        sequencer.RequestUpdate();
    }

    FakeTicks ticks{1000};
    FakeCommDevice* device = nullptr;
    std::unique_ptr<TComDrvA> port;
    TConfigSequencer sequencer;
    std::string deviceId = "Pump";
    std::string delimiter = ":";
    std::uint16_t gateTime = 100;
    ModuleConfig config;
    int noReplies = 0;
    std::vector<std::string> otherNames;
    int rests = 0;
};

// The module is followed to the address the write carried, whatever the values say by the time
// it acknowledges; with its line settings enabled it is not followed at all.
TEST_F(ConfigSequencerSteps, AWriteIsFollowedToTheAddressItCarried) {
    for (bool lineSettings : {false, true}) {
        SCOPED_TRACE(lineSettings ? "line settings enabled" : "line settings locked");
        sequencer.DeviceAddress = 5;
        RequestWriteOnly();
        config.NewAddress = 6;
        config.LineSettingsEnabled = lineSettings;
        // No module answers at the new address, asked without and with a checksum.
        Step({});
        EXPECT_EQ(device->Wire(), BuildFrame("$06M", false));
        Step({});
        EXPECT_EQ(device->Wire(), BuildFrame("$06M", true));
        for (const char* command : {"$056Pump", "$05C:", "$0530064"}) {
            Step("!05");
            EXPECT_EQ(device->Wire(), BuildFrame(command, false));
            Step({});  // the acknowledgement is taken
        }
        Step("!05");
        EXPECT_EQ(device->Wire(), BuildFrame("%0506C0112000", false));
        config.NewAddress = 9;  // changed while the write was on its way
        Step({});
        Step({});  // the acknowledgement is handed over
        ASSERT_TRUE(sequencer.MovedTo);
        EXPECT_EQ(sequencer.MovedTo->Address, 6);
        EXPECT_EQ(sequencer.DeviceAddress, lineSettings ? 5 : 6);
        // The port follows the module to its rate at the next turn of the event loop.
        sequencer.Stop();
        while (port->SettingsPending()) QCoreApplication::processEvents();
        sequencer.Start();
    }
}

// A write that moves the module to a rate the port does not take stops the sequences and says
// so, rather than read as a module that no longer answers at the old rate.
TEST_F(ConfigSequencerSteps, ARateThePortDoesNotTakeStopsTheSequencesAndSaysSo) {
    std::vector<std::string> reasons;
    QObject::connect(&sequencer, &TConfigSequencer::RateNotSet,
                     [&](const std::string& reason) { reasons.push_back(reason); });
    device->KeepRate(9600);
    RequestWriteOnly();
    config.NewAddress = 5;      // not moved: no check of the address
    config.Rs485BaudIndex = 6;  // 19200
    for (int command = 0; command < 4; ++command) {
        Step("!05");
        Step({});  // the acknowledgement is taken
    }
    Step({});  // and handed over: the port follows the module
    ASSERT_TRUE(sequencer.MovedTo);
    EXPECT_EQ(sequencer.MovedTo->Baud, 19200u);
    while (port->SettingsPending()) QCoreApplication::processEvents();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "the port did not take baud rate 19200 bit/s: it kept 9600 bit/s");
    Step("!05");
    EXPECT_EQ(device->Wire(), "") << "nothing more is sent";
    EXPECT_EQ(noReplies, 0);
}

// A module that answers at the address a write would move the module to, to either probe,
// stops the write before its first command; the Update's read and its success go with it.
TEST_F(ConfigSequencerSteps, AModuleAtTheNewAddressStopsTheWriteBeforeItBegins) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;  // to the probes, in turn
        std::string wire;
        std::string answering;
    };
    const Case cases[] = {
        {"WithoutChecksum", {"!064872"}, BuildFrame("$06M", false), "4872"},
        {"WithChecksum",
         {std::nullopt, "!067305" + CheckSumText("!067305")},
         BuildFrame("$06M", false) + BuildFrame("$06M", true),
         "7305"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::pair<int, std::string>> taken;
        QObject::connect(&sequencer, &TConfigSequencer::AddressTaken, &sequencer,
                         [&taken](std::uint8_t address, const std::string& name) {
                             taken.emplace_back(address, name);
                         });
        sequencer.Reset();
        sequencer.ConnectCheckRequested = false;
        sequencer.ReadRequested = false;
        sequencer.RequestUpdate();
        config.NewAddress = 6;
        std::string wire;
        for (const auto& answer : test.answers) {
            Step(answer);
            wire += device->Wire();
        }
        for (int step = 0; step < 4; ++step) {
            Step({});
            wire += device->Wire();
        }
        EXPECT_EQ(wire, test.wire);
        EXPECT_EQ(taken, (std::vector<std::pair<int, std::string>>{{6, test.answering}}));
        EXPECT_TRUE(sequencer.AtRest());
        EXPECT_EQ(sequencer.FailCount, 0);
        QObject::disconnect(&sequencer, &TConfigSequencer::AddressTaken, nullptr, nullptr);
    }
}

// The third request in a row without a reply gives up: it is told once, and nothing more goes
// out for it.
TEST_F(ConfigSequencerSteps, TheThirdFailureGivesUpAndSendsNothingMore) {
    sequencer.Reset();
    sequencer.ReadRequested = false;
    std::string wire;
    for (int step = 0; step < 8; ++step) {
        Step({});
        wire += device->Wire();
    }
    EXPECT_EQ(wire, BuildFrame("$05M", false) + BuildFrame("$05M", false) + BuildFrame("$05M", false));
    EXPECT_EQ(noReplies, 1);
}

// A command that got no reply goes out again with the values as they are then: each of the
// settings is changed while its first try waits, and the second try carries the change. The
// address is the exception: the write keeps the one that was checked free before it began.
// The module is followed to the address of the write it acknowledged.
TEST_F(ConfigSequencerSteps, AResendCarriesTheValuesOfTheMomentItGoesOut) {
    RequestWriteOnly();
    config.NewAddress = 6;
    Step({});  // nobody answers at 06, without a checksum
    EXPECT_EQ(device->Wire(), BuildFrame("$06M", false));
    Step({});  // nor with one
    EXPECT_EQ(device->Wire(), BuildFrame("$06M", true));
    struct Try {
        std::function<void()> change;
        std::string first, second;
    };
    const std::vector<Try> tries = {
        {[this] { deviceId = "Tank"; }, "$056Pump", "$056Tank"},
        {[this] { delimiter = ";"; }, "$05C:", "$05C;"},
        {[this] { gateTime = 200; }, SetGateTime(5, 100), SetGateTime(5, 200)},
        {[this] { config.NewAddress = 7; }, "%0506C0112000", "%0506C0112000"},
    };
    for (const Try& attempt : tries) {
        SCOPED_TRACE(attempt.first);
        Step({});  // the first try: no reply
        EXPECT_EQ(device->Wire(), BuildFrame(attempt.first, false));
        attempt.change();
        Step("!05");  // the second, acknowledged
        EXPECT_EQ(device->Wire(), BuildFrame(attempt.second, false));
        EXPECT_EQ(sequencer.FailCount, 1);
        Step({});  // the acknowledgement is taken
        EXPECT_EQ(sequencer.FailCount, 0);
    }
    Step({});  // the last one is handed over
    ASSERT_TRUE(sequencer.MovedTo);
    EXPECT_EQ(sequencer.MovedTo->Address, 6);
    EXPECT_EQ(sequencer.DeviceAddress, 6);
    EXPECT_EQ(noReplies, 0);
}

// A module that gives another name to the connect check stops the sequences: it is told once,
// and nothing more is said to that module, whatever falls due.
TEST_F(ConfigSequencerSteps, AnotherModuleStopsTheSequencesAndIsToldOnce) {
    sequencer.Reset();
    Step("!057019");
    EXPECT_EQ(device->Wire(), BuildFrame(GetModuleName(5), false));
    Step({});
    Step({});  // the reply is handed over
    EXPECT_EQ(otherNames, std::vector<std::string>{"7019"});
    EXPECT_EQ(device->Wire(), "");
    sequencer.RequestConnectCheck();
    sequencer.RequestReflash();
    for (int step = 0; step < 3; ++step) {
        Step({});
        EXPECT_EQ(device->Wire(), "") << "step " << step;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(otherNames.size(), 1u);
    EXPECT_EQ(noReplies, 0);
    EXPECT_EQ(rests, 0);
}

// Stopped while a request waits for its reply (the dialog closing), the sequences take no
// further step: neither the reply nor the time-outs that pass after it wake one, nothing more
// goes out, and nothing is told.
TEST_F(ConfigSequencerSteps, AStopWhileARequestIsOutEndsEverything) {
    sequencer.Reset();
    sequencer.Step();
    ASSERT_EQ(device->Wire(), BuildFrame(GetModuleName(5), false));
    ASSERT_TRUE(port->Busy());
    sequencer.Stop();
    device->DrainAll();
    ticks.Advance(1);
    port->PollTick();
    device->Arrive("!054872\r");
    for (int look = 0; look < 4; ++look) {
        ticks.Advance(600);
        port->PollTick();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(port->Busy());
    sequencer.Step();
    EXPECT_EQ(device->Wire(), BuildFrame(GetModuleName(5), false)) << "nothing more went out";
    EXPECT_FALSE(sequencer.ReplyComplete) << "the reply was not taken";
    EXPECT_EQ(sequencer.ConnectStep, 1);
    EXPECT_EQ(noReplies, 0);
    EXPECT_TRUE(otherNames.empty());
    EXPECT_EQ(rests, 0);
}

}  // namespace
