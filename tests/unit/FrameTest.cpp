/*
 * Covers both directions of the framing: the two-digit checksum, the command frame built with it,
 * and the parsing of a received reply. Each reply goes through the strict and the lenient parser
 * side by side, so one row shows where they part.
 */
#include <gtest/gtest.h>

#include "protocol/Frame.h"

namespace {

TEST(CheckSumTextTest, SumsBytesModulo256AsTwoUpperCaseDigits) {
    // 24 + 30 + 31 + 4D is D2 in hex, so nothing wraps here.
    EXPECT_EQ(CheckSumText("$01M"), "D2");
    EXPECT_EQ(CheckSumText(""), "00");
    EXPECT_EQ(CheckSumText(std::string("\x80\x80", 2)), "00");
    // The explicit length keeps the zero byte, which would otherwise end the string.
    EXPECT_EQ(CheckSumText(std::string("\0\x0A", 2)), "0A");
    EXPECT_EQ(CheckSumText("$05M"), "D6");
    EXPECT_EQ(CheckSumText("$FFM"), "FD");
    // Bytes above 127 count as unsigned values, not as negative ones.
    EXPECT_EQ(CheckSumText("\xFF"), "FF");
    // 41 + FF is 140 in hex, and only the low byte 40 is kept.
    EXPECT_EQ(CheckSumText("A\xFF"), "40");
    EXPECT_EQ(CheckSumText(std::string(257, '\x01')), "01");
}

TEST(BuildFrameTest, AppendsCheckSumOnlyWhenAskedThenCR) {
    EXPECT_EQ(BuildFrame("$01M", true), "$01MD2\r");
    EXPECT_EQ(BuildFrame("$01M", false), "$01M\r");
}

struct ParseCase {
    const char* name;
    std::string received;
    bool withCheckSum;
    // Empty when the CR is missing or the checksum is wrong, but also for an empty reply, so the
    // result alone does not tell these apart.
    std::string strict;
    // Keeps what strict parsing refuses: "!01ABCD99" stays whole with its wrong digits, while a
    // matching checksum such as 8C is cut off.
    std::string display;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, StrictAndLenientParse) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(ParseReply(c.received, c.withCheckSum), c.strict);
    EXPECT_EQ(ParseReplyForDisplay(c.received, c.withCheckSum), c.display);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ParseTest,
    testing::Values(
        ParseCase{"plain", "!01ABCD\r", false, "!01ABCD", "!01ABCD"},
        ParseCase{"checked", "!01ABCD8C\r", true, "!01ABCD", "!01ABCD"},
        ParseCase{"lowerCaseDigit", "!01ABCD8c\r", true, "", "!01ABCD8c"},
        ParseCase{"wrongCheckSum", "!01ABCD99\r", true, "", "!01ABCD99"},
        ParseCase{"noCrPlain", "!01ABCD", false, "", "!01ABCD"},
        ParseCase{"noCrChecked", "!01ABCD", true, "", "!01ABCD"},
        ParseCase{"firstFrameOnly", "!01\r!02\r", false, "!01", "!01"},
        ParseCase{"loneCr", "\r", true, "", ""},
        ParseCase{"emptyPayloadMatching", "00\r", true, "", ""},
        ParseCase{"bytesAfterCrDropped", "!01\rxyz", false, "!01", "!01"},
        ParseCase{"highAndZeroBytes", std::string("!\xF0\0\r", 4), false,
                  std::string("!\xF0\0", 3), std::string("!\xF0\0", 3)},
        ParseCase{"highByteChecked", "!\xFF" "20\r", true, "!\xFF", "!\xFF"},
        ParseCase{"oneCharacterChecked", "0\r", true, "", "0"},
        ParseCase{"checkSumOfAnotherFrame", "!01ABCD\r8C\r", true, "", "!01ABCD"},
        ParseCase{"emptyBodyPlain", "\r!01\r", false, "", ""}),
    [](const testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

}  // namespace
