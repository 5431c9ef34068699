#include <gtest/gtest.h>

#include "protocol/Frame.h"
#include "serial/ReplyFrames.h"

namespace {

using TKind = TReplyFrames::TKind;

struct JudgeCase {
    const char* name;
    std::optional<std::string> command;  // none: heard while no command was out
    std::string received;
    bool checkSum;
    TKind kind;
    std::string answer;
    std::size_t strayFrames, noiseBytes;
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class JudgeReplyFramesTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeReplyFramesTest, FindsTheAnswerAndCountsTheRest) {
    const JudgeCase& c = GetParam();
    const TReplyFrames judged = JudgeReplyFrames(c.command, c.received, c.checkSum);
    EXPECT_EQ(judged.Kind, c.kind);
    EXPECT_EQ(judged.Answer, c.answer);
    if (!c.answer.empty()) {
        EXPECT_EQ(c.received.substr(judged.AnswerAt, c.answer.size()), c.answer);
    }
    EXPECT_EQ(judged.Strays.size(), c.strayFrames);
    EXPECT_EQ(judged.NoiseBytes, c.noiseBytes);
}

const std::string Checked = BuildFrame("!014872", true);  // "!014872" + checksum + CR

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeReplyFramesTest,
    testing::Values(
        JudgeCase{"Plain", "$01M", "!014872\r", false, TKind::Answer, "!014872", 0, 0},
        JudgeCase{"Refusal", "$01Z", "?01\r", false, TKind::Answer, "?01", 0, 0},
        JudgeCase{"Checked", "$01M", Checked, true, TKind::Answer, Checked.substr(0, 9), 0, 0},
        JudgeCase{"LowerCaseSum", "$01M", "!0148725a\r", true, TKind::BadCheckSum, "!0148725a", 0,
                  0},
        JudgeCase{"MissingSum", "$01M", "!\r", true, TKind::BadCheckSum, "!", 0, 0},
        // Bytes that are no frame: no lead, or no CR.
        JudgeCase{"NoCr", "$01M", "!014872", false, TKind::Noise, "", 0, 7},
        JudgeCase{"NoLead", "$01M", "014872\r", false, TKind::Noise, "", 0, 7},
        JudgeCase{"ChecksumOnly", "$01M", "00\r", true, TKind::Noise, "", 0, 3},
        JudgeCase{"NoiseAroundAnswer", "$01M", "\xff\x01!014872\rjunk", false, TKind::Answer,
                  "!014872", 0, 6},
        // Another address: late or stray, also when the answer follows.
        JudgeCase{"OtherAddress", "$02M", "!014872\r", false, TKind::Late, "", 1, 0},
        JudgeCase{"LateThenAnswer", "$02M", "!014872\r!024872\r", false, TKind::Answer, "!024872",
                  1, 0},
        JudgeCase{"SecondAnswerIsStray", "$01M", "!014872\r!014872\r", false, TKind::Answer,
                  "!014872", 1, 0},
        JudgeCase{"LateAndNoise", "$02M", "xx!014872\r", false, TKind::Late, "", 1, 2},
        // A frame that names no address, or a command that names none, leaves nothing to
        // compare: the first frame is the answer.
        JudgeCase{"ReplyNamesNoAddress", "$01M", "!\r", false, TKind::Answer, "!", 0, 0},
        JudgeCase{"CommandNamesNoAddress", "hello", "!074872\r", false, TKind::Answer, "!074872", 0,
                  0},
        JudgeCase{"LowerCaseAddress", "$0a2", "!0AC0\r", false, TKind::Answer, "!0AC0", 0, 0},
        JudgeCase{"Nothing", "$01M", "", false, TKind::Nothing, "", 0, 0},
        // While no command was out, every frame is late or stray.
        JudgeCase{"NoCommand", std::nullopt, "!014872\r!02", false, TKind::Late, "", 1, 3}),
    [](const testing::TestParamInfo<JudgeCase>& param) { return std::string(param.param.name); });

// At 9600 bit/s the command "$08M" and CR (5 characters) and the answer "!084872" and CR (8)
// take 13.5 ms on the line: a frame whole sooner began before the module heard the command.
TEST(JudgeReplyFramesTiming, AFrameWholeSoonerThanTheLineAllowsIsLate) {
    const double at9600 = 10000.0 / 9600;
    struct Case {
        std::vector<TReplyTiming::TSeen> seen;
        double characterMs;
        std::string received;
        TKind kind;
        std::size_t strayFrames;
    };
    const Case cases[] = {
        {{{8, 3}}, at9600, "!084872\r", TKind::Late, 1},
        {{{8, 13}}, at9600, "!084872\r", TKind::Answer, 0},
        // The tick may lose a millisecond, and the line's rate a few percent.
        {{{8, 10}}, at9600, "!084872\r", TKind::Answer, 0},
        {{{8, 9}}, at9600, "!084872\r", TKind::Late, 1},
        // Seen in two looks: what counts is the look that saw the CR.
        {{{3, 2}, {8, 20}}, at9600, "!084872\r", TKind::Answer, 0},
        // The late answer of the command before, then this one's.
        {{{8, 3}, {16, 30}}, at9600, "!084872\r!084872\r", TKind::Answer, 1},
        // The rate is not known (a raw TCP port): no rule.
        {{{8, 3}}, 0, "!084872\r", TKind::Answer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << " seen at " << c.seen.back().Ms << " ms");
        const TReplyTiming timing{c.seen, c.characterMs, 5};
        const TReplyFrames judged = JudgeReplyFrames("$08M", c.received, false, &timing);
        EXPECT_EQ(judged.Kind, c.kind);
        EXPECT_EQ(judged.Strays.size(), c.strayFrames);
    }
}

TEST(CommandAddress, IsTheTwoDigitsAfterALeadMark) {
    EXPECT_EQ(CommandAddress("$01M"), 1u);
    EXPECT_EQ(CommandAddress("%FF05C0662003"), 255u);
    EXPECT_EQ(CommandAddress("$0a2"), std::nullopt);  // lower case is no address
    EXPECT_EQ(CommandAddress("A01M"), std::nullopt);  // no lead mark
    EXPECT_EQ(CommandAddress("$1"), std::nullopt);
}

}  // namespace
