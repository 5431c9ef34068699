/*
 * Pins down which strings StrToInt accepts as a decimal int and the message of the EConvertError
 * it throws for the rest.
 */
#include <gtest/gtest.h>

#include "components/Errors.h"

namespace {

TEST(StrToIntTest, ReadsDecimalNumbersWithinRange) {
    EXPECT_EQ(StrToInt("0"), 0);
    EXPECT_EQ(StrToInt("255"), 255);
    EXPECT_EQ(StrToInt(" -12 "), -12);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
}

TEST(StrToIntTest, RaisesTheConversionMessageForAnythingElse) {
    for (const char* text : {"", " ", "-", "12a", "0x10", "1 2", "2147483648", "abc"}) {
        try {
            // Reaching the line after this call means nothing was thrown. The message quotes the
            // text untrimmed, spaces included.
            StrToInt(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("'") + text + "' is not a valid integer value");
        }
    }
}

}  // namespace
