#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace {

struct CommandCase {
    const char* name;
    std::string built;
    std::string expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandTextTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTextTest, IsTheTextTheModuleExpects) {
    EXPECT_EQ(GetParam().built, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, CommandTextTest,
    testing::Values(
        CommandCase{"GetModuleName", GetModuleName(5), "$05M"},
        CommandCase{"GetDeviceId", GetDeviceId(5), "$057"},
        CommandCase{"SetDeviceId", SetDeviceId(5, "Pump 3"), "$056Pump 3"},
        CommandCase{"GetFirmwareVersion", GetFirmwareVersion(5), "$05E"},
        CommandCase{"GetDelimiter", GetDelimiter(5), "$05D"},
        CommandCase{"SetDelimiter", SetDelimiter(5, "~"), "$05C~"},
        CommandCase{"GetGateTime", GetGateTime(5), "$054"},
        CommandCase{"SetGateTime", SetGateTime(5, 10), "$053000A"},
        CommandCase{"GetConfiguration", GetConfiguration(5), "$052"},
        CommandCase{"SetConfiguration", SetConfiguration(5, 6, "C0A6210B"), "%0506C0A6210B"},
        // The address is always two upper-case digits.
        CommandCase{"addressZero", GetModuleName(0), "$00M"},
        CommandCase{"addressTen", GetModuleName(10), "$0AM"},
        CommandCase{"addressTop", GetModuleName(255), "$FFM"},
        CommandCase{"newAddressDigits", SetConfiguration(171, 0, ""), "%AB00"},
        // The gate time is always four upper-case digits, most significant first.
        CommandCase{"gateTimeZero", SetGateTime(1, 0), "$0130000"},
        CommandCase{"gateTimeLetters", SetGateTime(1, 0xABCD), "$013ABCD"},
        CommandCase{"gateTimeTop", SetGateTime(1, 65535), "$013FFFF"},
        // A delimiter field left empty sends the bare command.
        CommandCase{"emptyDelimiter", SetDelimiter(1, ""), "$01C"},
        // Arguments go out unquoted and unescaped, every byte but a line break as it is.
        CommandCase{"idWithCommandCharacters", SetDeviceId(1, "$02M%!"), "$016$02M%!"},
        CommandCase{"idWithControlAndHighBytes", SetDeviceId(1, std::string("\t\0\x7F\xE9", 4)),
                    std::string("$016\t\0\x7F\xE9", 8)},
        CommandCase{"emptyId", SetDeviceId(1, ""), "$016"}),
    [](const testing::TestParamInfo<CommandCase>& row) { return std::string(row.param.name); });

// A line break typed or pasted into a field must not let the rest of the field reach the module
// as a command of its own.
class LineBreakInArgumentTest : public testing::TestWithParam<std::string> {};

TEST_P(LineBreakInArgumentTest, NeverEndsTheFrameEarly) {
    const std::string typed = GetParam();
    for (bool withCheckSum : {false, true}) {
        for (const std::string& command : {SetDeviceId(5, typed), SetDelimiter(5, typed)}) {
            std::string frame = BuildFrame(command, withCheckSum);
            EXPECT_EQ(std::count(frame.begin(), frame.end(), '\r'), 1) << frame;
            EXPECT_EQ(frame.find('\n'), std::string::npos) << frame;
            EXPECT_EQ(frame.back(), '\r');
        }
    }
    EXPECT_EQ(SetDeviceId(5, typed), "$056AB%0509C0A6210B");
}

INSTANTIATE_TEST_SUITE_P(Injections, LineBreakInArgumentTest,
                         testing::Values("AB\r%0509C0A6210B", "AB\n%0509C0A6210B",
                                         "AB\r\n%0509C0A6210B", "\rAB%0509C0A6210B\r",
                                         "A\rB\n%0509\r\rC0A6210B\n"));

}  // namespace
