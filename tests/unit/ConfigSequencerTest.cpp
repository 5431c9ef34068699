// The configuration request sequences without a window, on a port whose arriving bytes the
// test controls.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigSequencer.h"
#include "platform/FakeCommDevice.h"
#include "platform/TickCount.h"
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
        CollectCase{"CheckSumLowerCase", true, {"!0548725b\r"}, false, ""},  // the sum is "5B"
        CollectCase{"CheckSumMissing", true, {"!014872\r"}, false, ""}),
    [](const testing::TestParamInfo<CollectCase>& param) { return param.param.name; });

}  // namespace
