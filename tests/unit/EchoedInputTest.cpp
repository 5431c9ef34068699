#include <gtest/gtest.h>

#include <string>

#include "components/EchoedInput.h"
#include "components/Errors.h"

namespace {

struct EchoCase {
    std::string input, echoed;
};

// Bytes that no UTF-8 character holds cannot come through a test's process arguments, which
// Qt decodes first; they are tried here.
TEST(EchoedInputTest, EscapesWhatATerminalWouldObeyAndKeepsWhatItShows) {
    const EchoCase cases[] = {
        {"COM3", "COM3"},
        {"Pumpe \xc3\xa9\xe2\x82\xac \xf0\x9f\x94\x8c", "Pumpe \xc3\xa9\xe2\x82\xac \xf0\x9f\x94\x8c"},
        {"\x1b[2J\x07\t\r\n\x7f", "\\x1B[2J\\x07\\x09\\x0D\\x0A\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xc2\x9b" "31m\xc2\x85\xc2\xa0", "\\x9B31m\\x85\xc2\xa0"},   // C1 controls; a no-break space stays
        // Bytes of no UTF-8 character: those a Latin-1 terminal obeys are escaped, the letters
        // of an 8-bit code page stay.
        {"\x9b" "31m", "\\x9B31m"},
        {"Pr\xfc" "fstand \x80\x85", "Pr\xfc" "fstand \\x80\\x85"},
        {"\xc0\x9b\xe0\x80\x9b", "\xc0\\x9B\xe0\\x80\\x9B"},     // overlong forms of CSI
        {"\xed\xa0\x80", "\xed\xa0\\x80"},                      // a surrogate
        {"\xe2\x82", "\xe2\\x82"},                                // cut short
        {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},              // beyond U+10FFFF
        {"C:\\temp", "C:\\temp"},
    };
    for (const EchoCase& c : cases) EXPECT_EQ(EchoedInput(c.input), c.echoed) << c.input;
}

TEST(EchoedInputTest, CutsALongTextAtACharacterNeverInsideOne) {
    const std::string fits(EchoedInputLength, 'a');
    EXPECT_EQ(EchoedInput(fits), fits);
    EXPECT_EQ(EchoedInput(fits + "b"), fits + "...");
    // Each escape and each character of several bytes counts as one.
    std::string wide;
    for (std::size_t i = 0; i < EchoedInputLength + 5; ++i) wide += "\xc3\xa9";
    std::string expected;
    for (std::size_t i = 0; i < EchoedInputLength; ++i) expected += "\xc3\xa9";
    EXPECT_EQ(EchoedInput(wide), expected + "...");
    EXPECT_EQ(EchoedInput(std::string(EchoedInputLength + 1, '\x1b')).size(), EchoedInputLength * 4 + 3);
    EXPECT_EQ(EchoedInput(std::string(131072, 'x')).size(), EchoedInputLength + 3);
}

// The windows' conversion error repeats the field's text the same way.
TEST(EchoedInputTest, TheConversionErrorEscapesTheText) {
    try {
        StrToInt("12\x1b[31m");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()), "'12\\x1B[31m' is not a valid integer value");
    }
}

}  // namespace
