#include <gtest/gtest.h>

#include <string>

#include "terminal/CommandHistory.h"
#include "terminal/TerminalText.h"

namespace {

struct StampCase {
    TimeOfDay time;
    std::uint32_t elapsedMs;
    const char* sent;   // prefix of the sent line
    const char* reply;  // prefix of the reply line
};

class StampTexts : public testing::TestWithParam<StampCase> {};

TEST_P(StampTexts, PadTheTimeColumnToSeventeenCharacters) {
    const StampCase& c = GetParam();
    EXPECT_EQ(SendStampText(c.time), c.sent);
    EXPECT_EQ(ReplyStampText(c.time, c.elapsedMs), c.reply);
}

// Hours, minutes and seconds have no leading zeros; a piece already at or over its width gets
// no blanks, and "-->" follows it directly.
INSTANTIATE_TEST_SUITE_P(Cases, StampTexts, testing::Values(
    StampCase{{14, 7, 9}, 47,         "14:7:9           -->", "14:7:9   47ms    -->"},
    StampCase{{0, 0, 0}, 0,           "0:0:0            -->", "0:0:0    0ms     -->"},
    StampCase{{23, 59, 59}, 1000,     "23:59:59         -->", "23:59:59 1000ms  -->"},
    StampCase{{9, 5, 30}, 99999,      "9:5:30           -->", "9:5:30   99999ms -->"},
    StampCase{{12, 34, 56}, 123456,   "12:34:56         -->", "12:34:56 123456ms -->"},
    StampCase{{23, 59, 59}, 4294967295u,
                                      "23:59:59         -->", "23:59:59 4294967295ms -->"}));

TEST(PrintableText, ReplacesEveryByteOutsideSpaceToTilde) {
    const std::string everyByte = [] {
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        return all;
    }();
    const std::string shown = Printable(everyByte);
    ASSERT_EQ(shown.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const char expected = (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
        EXPECT_EQ(shown[b], expected) << "byte " << b;
    }
}

TEST(FileText, EscapesWhatCannotBeShownAndWritesTheDateTimeInFull) {
    struct Case {
        std::string text, escaped, hex;
    };
    const Case cases[] = {
        {"$01M", "$01M", "24 30 31 4D"},
        {"", "", ""},
        {std::string("\0\r\n", 3), "\\x00\\x0D\\x0A", "00 0D 0A"},
        {"a\\b~ \x7f\x80\xe9", "a\\x5Cb~ \\x7F\\x80\\xE9", "61 5C 62 7E 20 7F 80 E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapedText(c.text), c.escaped);
        EXPECT_EQ(HexBytes(c.text), c.hex);
    }
    EXPECT_EQ(DateTimeText({14, 7, 9, 5, 2025, 3, 14}), "2025-03-14T14:07:09.005");
    EXPECT_EQ(DateTimeText({23, 59, 60, 999, 1999, 12, 31}), "1999-12-31T23:59:60.999");
}

TEST(CommandRecall, WalksBackAndForthThroughDistinctSentLines) {
    CommandHistory history;
    std::string line = "untouched";
    EXPECT_FALSE(history.Older("draft", line));
    EXPECT_FALSE(history.Newer(line));
    EXPECT_EQ(line, "untouched");

    for (const char* sent : {"$01M", "$01M", "", "$02M", "$01M"}) history.Add(sent);
    EXPECT_EQ(history.Lines(), (std::vector<std::string>{"$01M", "$02M", "$01M"}));

    // The command line still shows the last sent text: Up skips to the one before it.
    ASSERT_TRUE(history.Older("$01M", line));
    EXPECT_EQ(line, "$02M");
    ASSERT_TRUE(history.Older(line, line));
    EXPECT_EQ(line, "$01M");
    EXPECT_FALSE(history.Older(line, line));
    ASSERT_TRUE(history.Newer(line));
    EXPECT_EQ(line, "$02M");
    ASSERT_TRUE(history.Newer(line));
    EXPECT_EQ(line, "$01M");
    ASSERT_TRUE(history.Newer(line));  // back to what was typed before the first Up
    EXPECT_EQ(line, "$01M");
    EXPECT_FALSE(history.Newer(line));

    // A half-typed line comes back after a walk through the history.
    ASSERT_TRUE(history.Older("$0", line));
    EXPECT_EQ(line, "$01M");
    ASSERT_TRUE(history.Newer(line));
    EXPECT_EQ(line, "$0");
}

}  // namespace
