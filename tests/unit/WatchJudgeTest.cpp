// The watch's judgement of what came for a module-name request, and the reading of a scan's
// output as the list of modules to watch.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Frame.h"
#include "watch/ModuleList.h"
#include "watch/WatchJudge.h"

namespace {

// One row of the table below: the bytes received, whether the request expects a checksum, and the
// three parts of the verdict they must give. The request itself is the same for each row, address
// 05 and name 4872.
struct JudgeCase {
    const char* name;
    std::string received;
    bool checkSum;
    WatchOutcome outcome;
    // Addresses of complete frames that were not taken as the answer, in order of arrival. The
    // asked address can appear here too, when it answers twice.
    std::vector<std::uint8_t> others;
    std::uint64_t noise;
};

// GoogleTest finds this by the argument's type, so a failing case shows its name rather than a
// dump of the struct's bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, CountsWhatCameByTheAddressItNames) {
    const JudgeCase& c = GetParam();
    const WatchVerdict verdict = JudgeReply(c.received, {0x05, "4872", c.checkSum});
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(verdict.otherAddresses, c.others);
    EXPECT_EQ(verdict.noiseBytes, c.noise);
}

// Built with CheckSumText, so the checksum in this row follows the same helper as the code that
// includes it.
const std::string Checked = "!054872" + CheckSumText("!054872") + "\r";

// Noise counts the bytes that belong to no frame with a readable address, their CR included:
// "!x5\r" gives 4, and two bytes before the answer plus "xy" after it also give 4. The lower-case
// row differs from a good checksum by case alone, since the codes of "!05AAAA" add up to 0x18A,
// low byte 8A. Its name is not 4872 either, so the row also fixes that a bad checksum is reported
// before a wrong name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    testing::Values(
        JudgeCase{"answer", "!054872\r", false, WatchOutcome::Answered, {}, 0},
        JudgeCase{"checked answer", Checked, true, WatchOutcome::Answered, {}, 0},
        JudgeCase{"nothing", "", false, WatchOutcome::TimeOut, {}, 0},
        JudgeCase{"checksum one too high", "!05487265\r", true, WatchOutcome::BadCheckSum, {}, 0},
        JudgeCase{"checksum missing", "!054872\r", true, WatchOutcome::BadCheckSum, {}, 0},
        JudgeCase{"checksum in lower case", "!05AAAA8a\r", true,
                  WatchOutcome::BadCheckSum, {}, 0},
        JudgeCase{"another name", "!054873\r", false, WatchOutcome::WrongName, {}, 0},
        JudgeCase{"refused command", "?05\r", false, WatchOutcome::WrongName, {}, 0},
        JudgeCase{"late answer of another module only", "!044872\r", false,
                  WatchOutcome::TimeOut, {0x04}, 0},
        JudgeCase{"late answer, then the answer", "!044872\r!054872\r", false,
                  WatchOutcome::Answered, {0x04}, 0},
        JudgeCase{"a second answer is an extra", "!054872\r!054872\r", false,
                  WatchOutcome::Answered, {0x05}, 0},
        JudgeCase{"noise around the answer", "\xFF\xFE!054872\rxy", false,
                  WatchOutcome::Answered, {}, 4},
        JudgeCase{"a frame cut short by another lead", "!05!054872\r", false,
                  WatchOutcome::Answered, {}, 3},
        JudgeCase{"a frame that names no address", "!x5\r", false, WatchOutcome::TimeOut, {}, 4},
        JudgeCase{"lower-case address digits name none", "!0a4872\r", false,
                  WatchOutcome::TimeOut, {}, 8},
        JudgeCase{"an answer without its CR is noise", "!054872", false, WatchOutcome::TimeOut,
                  {}, 7},
        JudgeCase{"a bare CR", "\r", false, WatchOutcome::TimeOut, {}, 1}));

TEST(ModuleList, ReadsWhatTheScanPrinted) {
    // Five lines give three modules: the comment and the blank line are passed over, and the CR
    // before a line feed does no harm.
    const ModuleListRead read = ReadModuleList(
        "  1  01H  4872  9600\n"
        "# a comment\n"
        "\n"
        " 32  20H  4872  9600  checksum\r\n"
        "255  FFH  48 9  19200  checksum  unsupported\n");
    ASSERT_TRUE(read.error.empty()) << read.error;
    ASSERT_EQ(read.modules.size(), 3u);
    EXPECT_EQ(read.modules[0].module.address, 1);
    EXPECT_FALSE(read.modules[0].module.checkSum);
    EXPECT_EQ(read.modules[1].module.address, 32);
    EXPECT_TRUE(read.modules[1].module.checkSum);
    // A single space belongs to the name; columns stand at least two spaces apart.
    EXPECT_EQ(read.modules[2].module.name, "48 9");
    EXPECT_EQ(read.modules[2].baud, 19200u);
}

TEST(ModuleList, NamesTheFirstLineThatIsNotTheScans) {
    for (const char* bad : {"  1  02H  4872  9600",      // the two addresses differ
                            "256  100H  4872  9600",     // no address
                            "  1  01H  4872",            // no rate
                            "  1  01H  4872  9600  x",   // an unknown mark
                            "sent 10, answered 9"}) {
        const ModuleListRead read = ReadModuleList(std::string("  3  03H  4872  9600\n") + bad);
        EXPECT_TRUE(read.modules.empty()) << bad;
        EXPECT_NE(read.error.find("line 2"), std::string::npos) << read.error;
    }
}

}  // namespace
