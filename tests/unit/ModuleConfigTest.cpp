/*
 * Tests the translation between a module's configuration reply and the ModuleConfig record that
 * the dialog edits. DecodeConfiguration reads a reply digit by digit and reports the last step it
 * passed; EncodeConfiguration writes the record as the field that SetConfiguration puts into a
 * command. Fixed examples and tables pin down single digits, partial replies and the one form the
 * program writes. The round-trip tests at the end then run through every combination of settings,
 * in both directions, to show that the two functions agree.
 */
#include <gtest/gtest.h>

#include <set>

#include "protocol/Commands.h"
#include "protocol/Hex.h"
#include "protocol/ModuleConfig.h"

// Found by argument lookup, so it lives beside ModuleConfig, outside the anonymous namespace.
void PrintTo(const ModuleConfig& c, std::ostream* os) {
    *os << "{addr " << int(c.NewAddress) << ", rs232 " << int(c.Rs232BaudIndex) << ", rs485 "
        << int(c.Rs485BaudIndex) << ", mode " << int(c.ModeIndex) << ", checksum " << c.CheckSum
        << ", interface " << int(c.InterfaceIndex) << ", lineSettings " << c.LineSettingsEnabled
        << ", addCR " << c.AddCR << ", parity " << int(c.ParityIndex) << ", stop "
        << int(c.StopBitsIndex) << ", data " << int(c.DataBitsIndex) << "}";
}

namespace {

// Indexes into the lists, named for the tables below.
constexpr std::uint8_t k9600 = 5, k115200 = 9;
constexpr std::uint8_t kAddressable = 0, kNonaddressable = 1;
// These are positions in the Interfaces list, not the codes on the line: RS485 is item 0 but has
// code 2.
constexpr std::uint8_t kRs485 = 0, kRs422 = 1, kRs422Multi = 2;
constexpr std::uint8_t kNone = 0, kOdd = 1, kEven = 2;
constexpr std::uint8_t kOneStop = 0, kTwoStops = 1;
// Items 1 and 2 of the data bits list have no name here and appear below as plain numbers.
constexpr std::uint8_t kFiveBits = 0, kEightBits = 3;

TEST(ModuleConfigListsTest, MatchWhatTheModuleAndTheDialogUse) {
    EXPECT_EQ(BaudRates.front(), "300");
    EXPECT_EQ(BaudRates[k9600], "9600");
    EXPECT_EQ(BaudRates.back(), "115200");
    EXPECT_EQ(Interfaces[kRs422Multi], "RS422 Multi");
    EXPECT_EQ(InterfaceCodes[kRs485], 2);
    EXPECT_EQ(InterfaceCodes[kRs422], 0);
    EXPECT_EQ(InterfaceCodes[kRs422Multi], 1);
    EXPECT_EQ(Parities[kEven], "Even");
    EXPECT_EQ(Modes[kNonaddressable], "Nonaddressable");
    EXPECT_EQ(Delimiters.front(), ":");
    EXPECT_EQ(Delimiters.back(), "~");
}

TEST(DecodeConfigurationTest, DecodesAFullReplyAndWritesItBack) {
    // After "!", the address 05 and the type code C0 come six digits: A and 6 are the baud codes,
    // 2 is the mode digit, 1 the option digit, and 0 and B hold parity and format. A baud code is
    // the list index plus one, so A gives index 9 and 6 gives index 5.
    DecodedConfig decoded = DecodeConfiguration("!05C0A6210B", 5, "4872");
    ASSERT_TRUE(decoded.Complete());
    ModuleConfig expected;
    expected.NewAddress = 5;
    expected.Rs232BaudIndex = k115200;
    expected.Rs485BaudIndex = k9600;
    expected.ModeIndex = kAddressable;
    expected.CheckSum = false;
    expected.InterfaceIndex = kRs485;
    expected.LineSettingsEnabled = false;
    expected.AddCR = true;
    expected.ParityIndex = kOdd;
    expected.StopBitsIndex = kOneStop;
    expected.DataBitsIndex = kEightBits;
    EXPECT_EQ(decoded.Config, expected);

    std::string field = EncodeConfiguration(decoded.Config, true);
    // The command carries two addresses, the one the module has now and the new one, which are the
    // same here.
    EXPECT_EQ(SetConfiguration(5, decoded.Config.NewAddress, field), "%0505C0A6210B");
}

// Readings that a module may report but the program never writes: each comes back in the one
// form the program writes.
struct RewriteCase {
    const char* name;
    std::string reply;
    std::string written;
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigRewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(ConfigRewriteTest, IsWrittenBackInCanonicalForm) {
    DecodedConfig decoded = DecodeConfiguration(GetParam().reply, 1, "4872");
    ASSERT_TRUE(decoded.Complete());
    // For "everythingSet", mode digit F is written as E because interface code 3 reads as RS485,
    // code 2. Option digit F keeps only add CR and becomes 1, and parity digit F keeps only its
    // lowest bit.
    EXPECT_EQ(EncodeConfiguration(decoded.Config, true), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ConfigRewriteTest,
    testing::Values(
        // Line settings enabled and add CR: the enabled bit is the module's to report.
        RewriteCase{"optionNine", "!01C0112913", "C0112103"},
        // An even-parity bit without parity enabled is no parity.
        RewriteCase{"parityBitWithoutParity", "!01C0112113", "C0112103"},
        RewriteCase{"baudCodeZero", "!01C0002003", "C0112003"},
        RewriteCase{"baudCodesPastTheList", "!01C0BF2003", "C0AA2003"},
        RewriteCase{"interfaceCodeThree", "!01C0113003", "C0112003"},
        RewriteCase{"unreadOptionBits", "!01C0112603", "C0112003"},
        RewriteCase{"unreadParityBitsOdd", "!01C01120EB", "C011200B"},
        RewriteCase{"unreadParityBitsEven", "!01C01120FB", "C011201B"},
        RewriteCase{"everythingSet", "!01C0AAFFFF", "C0AAE11F"}),
    [](const testing::TestParamInfo<RewriteCase>& row) { return std::string(row.param.name); });

TEST(DecodeConfigurationTest, ReadsEachBaudCode) {
    // Code 0 reads as the first rate, and the codes above 10 read as the last one.
    const std::uint8_t expected[16] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9};
    for (std::uint32_t code = 0; code < 16; ++code) {
        std::string reply = "!01C0" + HexText(code, 1) + HexText(code, 1) + "2003";
        DecodedConfig decoded = DecodeConfiguration(reply, 1, "4872");
        ASSERT_TRUE(decoded.Complete()) << reply;
        EXPECT_EQ(decoded.Config.Rs232BaudIndex, expected[code]) << reply;
        EXPECT_EQ(decoded.Config.Rs485BaudIndex, expected[code]) << reply;
    }
}

TEST(DecodeConfigurationTest, ReadsModeChecksumAndInterfaceFromTheModeDigit) {
    // Indexed by the two low bits of the mode digit. Bit 4 is the checksum and bit 8 the
    // nonaddressable mode, so E means nonaddressable, checksum on, RS485.
    const std::uint8_t interfaceForCode[4] = {kRs422, kRs422Multi, kRs485, kRs485};
    for (std::uint32_t digit = 0; digit < 16; ++digit) {
        std::string reply = "!01C011" + HexText(digit, 1) + "003";
        ModuleConfig config = DecodeConfiguration(reply, 1, "4872").Config;
        EXPECT_EQ(config.ModeIndex, digit >= 8 ? kNonaddressable : kAddressable) << reply;
        EXPECT_EQ(config.CheckSum, (digit & 4) != 0) << reply;
        EXPECT_EQ(config.InterfaceIndex, interfaceForCode[digit & 3]) << reply;
    }
}

TEST(DecodeConfigurationTest, ReadsParityStopAndDataBitsFromTwoDigits) {
    struct Row {
        // In the second digit, 8 enables parity, 4 means two stop bits and the low two bits are
        // the data bits index. The lowest bit of the first digit picks even parity. "17" has that
        // bit but not the 8, so it reads as no parity, two stop bits and eight data bits.
        const char* parityAndFormat;
        std::uint8_t parity, stopBits, dataBits;
    };
    for (const Row& row :
         {Row{"00", kNone, kOneStop, kFiveBits}, Row{"10", kNone, kOneStop, kFiveBits},
          Row{"08", kOdd, kOneStop, kFiveBits}, Row{"18", kEven, kOneStop, kFiveBits},
          Row{"0F", kOdd, kTwoStops, kEightBits}, Row{"17", kNone, kTwoStops, kEightBits},
          Row{"E9", kOdd, kOneStop, 1}, Row{"FA", kEven, kOneStop, 2}}) {
        std::string reply = std::string("!01C01120") + row.parityAndFormat;
        DecodedConfig decoded = DecodeConfiguration(reply, 1, "4872");
        ASSERT_TRUE(decoded.Complete()) << reply;
        EXPECT_EQ(decoded.Config.ParityIndex, row.parity) << reply;
        EXPECT_EQ(decoded.Config.StopBitsIndex, row.stopBits) << reply;
        EXPECT_EQ(decoded.Config.DataBitsIndex, row.dataBits) << reply;
    }
}

// A digit that is not upper-case hex ends decoding at its step; what came before stays.
struct PartialCase {
    const char* name;
    std::string reply;
    // The last step that succeeded, not the one that failed.
    DecodeStep lastStep;
};

void PrintTo(const PartialCase& c, std::ostream* os) {
    *os << c.name;
}

class PartialDecodeTest : public testing::TestWithParam<PartialCase> {};

TEST_P(PartialDecodeTest, StopsAtTheFailingStepAndKeepsTheEarlierFields) {
    const PartialCase& c = GetParam();
    DecodedConfig decoded = DecodeConfiguration(c.reply, 0x2B, "7305");
    EXPECT_EQ(decoded.LastStep, c.lastStep);
    EXPECT_FALSE(decoded.Complete());

    // Fields of passed steps as in the full reply "!2BC0A6E91F", later ones untouched.
    ModuleConfig expected;
    // The comparisons rely on the steps being declared in decoding order. The type code comes
    // before the address in that order although it stands after it in the reply, so a bad address
    // digit leaves TypeCode as the last step.
    if (c.lastStep >= DecodeStep::Address) expected.NewAddress = 0x2B;
    if (c.lastStep >= DecodeStep::Rs232Baud) expected.Rs232BaudIndex = k115200;
    if (c.lastStep >= DecodeStep::Rs485Baud) expected.Rs485BaudIndex = k9600;
    if (c.lastStep >= DecodeStep::Mode) {
        expected.ModeIndex = kNonaddressable;
        expected.CheckSum = true;
        expected.InterfaceIndex = kRs485;
    }
    // There is no block for ParityBit: that digit alone sets no field, since parity also depends
    // on the enable bit in the format digit. Parity, stop bits and data bits therefore keep their
    // defaults in every row.
    if (c.lastStep >= DecodeStep::Option) {
        expected.LineSettingsEnabled = true;
        expected.AddCR = true;
    }
    EXPECT_EQ(decoded.Config, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PartialDecodeTest,
    testing::Values(PartialCase{"lowerCaseTypeCode", "!2Bc0A6E91F", DecodeStep::Nothing},
                    PartialCase{"otherTypeCode", "!2BC1A6E91F", DecodeStep::Nothing},
                    PartialCase{"empty", "", DecodeStep::Nothing},
                    PartialCase{"cutInTypeCode", "!2BC", DecodeStep::Nothing},
                    PartialCase{"lowerCaseAddress", "!2bC0A6E91F", DecodeStep::TypeCode},
                    PartialCase{"lowerCaseRs232Baud", "!2BC0a6E91F", DecodeStep::Address},
                    PartialCase{"nonHexRs485Baud", "!2BC0AgE91F", DecodeStep::Rs232Baud},
                    PartialCase{"lowerCaseModeDigit", "!2BC0A6e91F", DecodeStep::Rs485Baud},
                    PartialCase{"lowerCaseOptionDigit", "!2BC0A6Eb1F", DecodeStep::Mode},
                    PartialCase{"badParityDigit", "!2BC0A6E9 F", DecodeStep::Option},
                    PartialCase{"lowerCaseFormatDigit", "!2BC0A6E91f", DecodeStep::ParityBit},
                    PartialCase{"highByteFormatDigit", "!2BC0A6E91\xC6", DecodeStep::ParityBit},
                    PartialCase{"cutAfterModeDigit", "!2BC0A6E", DecodeStep::Mode},
                    PartialCase{"cutBeforeFormatDigit", "!2BC0A6E91", DecodeStep::ParityBit}),
    [](const testing::TestParamInfo<PartialCase>& row) { return std::string(row.param.name); });

TEST(DecodeConfigurationTest, LineSettingsOfA7305AtAddressZeroAreAlwaysEnabled) {
    struct Row {
        std::uint8_t deviceAddress;
        const char* moduleName;
        char optionDigit;
        bool enabled;
    };
    // The rule needs address 0 and exactly the name "7305"; "730" and "73050" check that a shared
    // beginning is not enough. In all other cases the 8 in the option digit decides.
    for (const Row& row :
         {Row{0, "7305", '0', true}, Row{0, "7305", '8', true}, Row{1, "7305", '0', false},
          Row{0, "4872", '0', false}, Row{0, "730", '0', false}, Row{0, "73050", '0', false},
          Row{1, "4872", '8', true}}) {
        // The rule looks at the module spoken to, not at the address in the reply.
        std::string reply = std::string("!05C0A62") + row.optionDigit + "0B";
        DecodedConfig decoded = DecodeConfiguration(reply, row.deviceAddress, row.moduleName);
        ASSERT_TRUE(decoded.Complete());
        EXPECT_EQ(decoded.Config.LineSettingsEnabled, row.enabled)
            << int(row.deviceAddress) << " " << row.moduleName << " " << row.optionDigit;
    }
}

TEST(EncodeConfigurationTest, WritesTheChecksumBitOnlyWhenTheOptionIsOffered) {
    ModuleConfig config;
    config.CheckSum = true;
    config.InterfaceIndex = kRs485;
    // The mode digit 6 is 4 for the checksum plus 2 for RS485. Without the option the 4 is left
    // out, although the record still has the flag set.
    EXPECT_EQ(EncodeConfiguration(config, true), "C0116000");
    EXPECT_EQ(EncodeConfiguration(config, false), "C0112000");
}

TEST(EncodeConfigurationTest, NeverWritesTheLineSettingsBit) {
    ModuleConfig config;
    config.LineSettingsEnabled = true;
    config.AddCR = true;
    // The option digit is 1, for add CR alone.
    EXPECT_EQ(EncodeConfiguration(config, true), "C0112100");
}

TEST(EncodeConfigurationTest, WritesIndexesPastTheirListAsTheLastItem) {
    ModuleConfig config;
    config.Rs232BaudIndex = config.Rs485BaudIndex = 200;
    config.ModeIndex = config.InterfaceIndex = config.ParityIndex = 200;
    config.StopBitsIndex = config.DataBitsIndex = 200;
    // Both rates become A, the code of the last one. Mode digit 9 is 8 for nonaddressable plus
    // code 1 of RS422 Multi, and 1F is even parity, two stop bits and eight data bits.
    EXPECT_EQ(EncodeConfiguration(config, true), "C0AA901F");
}

// The record numbered `number` in an enumeration of every combination of list indexes and flags
// that the dialog can hold; numbers past the last combination start again.
ModuleConfig RecordNumber(std::uint32_t number) {
    // Takes the lowest digit off the number in base `count` and leaves the rest for the next call,
    // so each setting gets its own digit. Record 123 has RS-232 index 3, RS-485 index 2 and mode
    // index 1, and everything after that is 0.
    auto next = [&number](std::size_t count) {
        auto digit = static_cast<std::uint8_t>(number % count);
        number /= static_cast<std::uint32_t>(count);
        return digit;
    };
    // NewAddress and LineSettingsEnabled are not part of the numbering and keep their defaults.
    ModuleConfig config;
    config.Rs232BaudIndex = next(BaudRates.size());
    config.Rs485BaudIndex = next(BaudRates.size());
    config.ModeIndex = next(Modes.size());
    config.CheckSum = next(2) != 0;
    config.InterfaceIndex = next(Interfaces.size());
    config.AddCR = next(2) != 0;
    config.ParityIndex = next(Parities.size());
    config.StopBitsIndex = next(StopBits.size());
    config.DataBitsIndex = next(DataBits.size());
    return config;
}

// The product of the list sizes and the two flags, 57600, in the order RecordNumber uses them. It
// has to follow any change to a list, or the test below no longer matches the enumeration.
constexpr std::uint32_t kRecordCount = 10 * 10 * 2 * 2 * 3 * 2 * 3 * 2 * 4;

// Every record the dialog can hold survives a write and a read of the module.
TEST(ConfigurationRoundTripTest, EveryRecordDecodesToWhatWasEncoded) {
    std::set<std::string> fields;
    for (std::uint32_t number = 0; number < kRecordCount; ++number) {
        for (bool offered : {false, true}) {
            ModuleConfig config = RecordNumber(number);
            // The cast keeps the low eight bits, so each of the 256 addresses comes up 225 times.
            config.NewAddress = static_cast<std::uint8_t>(number);  // every address, many times
            std::string field = EncodeConfiguration(config, offered);
            ASSERT_EQ(field.size(), ConfigFieldLength);
            // Only the offered form is collected. Without the option, two records that differ just
            // in the checksum flag give the same field.
            if (offered) fields.insert(field);

            std::string reply = HexText(config.NewAddress, 2);
            reply.insert(0, 1, '!').append(field);
            DecodedConfig decoded = DecodeConfiguration(reply, config.NewAddress, "4872");
            ASSERT_TRUE(decoded.Complete()) << reply;
            ModuleConfig expected = config;
            // A checksum flag that was not offered is not written, so it reads back as off.
            expected.CheckSum = config.CheckSum && offered;
            ASSERT_EQ(decoded.Config, expected) << reply;
        }
    }
    // No two records share a field, so the enumeration really did cover them all.
    EXPECT_EQ(fields.size(), kRecordCount);
}

// Whatever digits a module reports, writing the decoded record and reading it back changes
// nothing but the bit that only the module sets. The four digits after the baud codes take every
// combination (parity and format digits are read together); the baud codes take every pair of
// values along the way.
TEST(ConfigurationRoundTripTest, EveryReportedFieldReadsTheSameAfterAWrite) {
    for (std::uint32_t digits = 0; digits < (1u << 16); ++digits) {
        // The low byte of the counter also serves as the two baud codes: 2113 hex gives
        // "!7FC0132113", with the baud codes 1 and 3.
        std::string reply = "!7FC0" + HexText(digits & 0xFFu, 2) + HexText(digits, 4);
        DecodedConfig read = DecodeConfiguration(reply, 0x7F, "4872");
        ASSERT_TRUE(read.Complete()) << reply;
        std::string written = EncodeConfiguration(read.Config, true);
        DecodedConfig reread = DecodeConfiguration("!7F" + written, 0x7F, "4872");
        // The first reading is the reference, not the reply itself. A baud code F reads as index 9
        // and is written as A, so the digits may change while the record stays the same.
        ModuleConfig expected = read.Config;
        expected.LineSettingsEnabled = false;
        ASSERT_EQ(reread.Config, expected) << reply << " written as " << written;
    }
}

}  // namespace
