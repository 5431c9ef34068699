/*
 * Fixes the rules of the hex helpers: ParseHex takes upper-case digits only and yields no value
 * for bad or oversized input, and HexText pads to a given width.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/Hex.h"

namespace {

TEST(ParseHexTest, ReadsUpperCaseDigits) {
    // No digits at all read as zero, not as a failure.
    EXPECT_EQ(ParseHex(""), 0u);
    EXPECT_EQ(ParseHex("0"), 0u);
    EXPECT_EQ(ParseHex("A"), 10u);
    EXPECT_EQ(ParseHex("00FF"), 255u);
    EXPECT_EQ(ParseHex("FFFF"), 65535u);
    EXPECT_EQ(ParseHex("12345678"), 0x12345678u);
    EXPECT_EQ(ParseHex("FFFFFFFF"), 0xFFFFFFFFu);
    // Leading zeros do not count towards overflow; the value decides, not the length.
    EXPECT_EQ(ParseHex("000000000000000000001"), 1u);
}

TEST(ParseHexTest, FailsOnAnythingElse) {
    for (const std::string& text :
         std::vector<std::string>{"0x1", "ff", "00fF", "a", "G", " 1", "1 ", "-1", "+1",
                                  std::string("1\0", 2), std::string("\xC1", 1), "\r"}) {
        EXPECT_FALSE(ParseHex(text).has_value()) << text;
    }
}

TEST(ParseHexTest, FailsRatherThanWrapWhenTheValueDoesNotFit) {
    // This is FFFFFFFF plus one, the first value that needs more than 32 bits.
    EXPECT_FALSE(ParseHex("100000000").has_value());
    EXPECT_FALSE(ParseHex("FFFFFFFFF").has_value());
}

TEST(HexTextTest, WritesFixedWidthUpperCase) {
    EXPECT_EQ(HexText(0, 2), "00");
    EXPECT_EQ(HexText(5, 2), "05");
    EXPECT_EQ(HexText(0xAB, 2), "AB");
    EXPECT_EQ(HexText(10, 4), "000A");
    EXPECT_EQ(HexText(0xF, 1), "F");
}

}  // namespace
