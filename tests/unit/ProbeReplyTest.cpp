#include <gtest/gtest.h>

#include <ostream>

#include "app/ProbeReply.h"
#include "protocol/Frame.h"

// Found by GoogleTest beside TProbe.
void PrintTo(const TProbe& probe, std::ostream* os) {
    *os << probe.Address << (probe.CheckSum ? "c" : "p");
}

namespace {

// A name reply framed as a module sends it.
std::string Answer(const std::string& address, bool checkSum, const std::string& name = "4872") {
    return BuildFrame("!" + address + name, checkSum);
}

struct JudgeCase {
    const char* name;
    TProbe probe;
    std::string received;
    TProbeReading reading;
    std::string listed;  // module name, or empty
    std::vector<TProbe> recheck;
    std::vector<int> heard = {};
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class JudgeTest : public testing::TestWithParam<JudgeCase> {};

// The probe before the judged one, where one is given: (4, checked) before (5, plain).
constexpr TProbe kPrevious{4, true};

TEST_P(JudgeTest, ListsOnlyCleanAnswersFromTheProbedAddressAndNamesWhatToAskAgainAndWhatWasHeard) {
    const JudgeCase& c = GetParam();
    const TProbeVerdict verdict = JudgeProbeReply(c.probe, c.received, c.reading, &kPrevious);
    EXPECT_EQ(verdict.Name, c.listed);
    EXPECT_EQ(verdict.Recheck, c.recheck);
    EXPECT_EQ(verdict.Heard, c.heard);
}

constexpr auto Strict = TProbeReading::Strict;
constexpr auto Careful = TProbeReading::Careful;

INSTANTIATE_TEST_SUITE_P(
    Replies, JudgeTest,
    testing::Values(
        JudgeCase{"silence", {5, false}, "", Strict, "", {}},
        JudgeCase{"plainAnswer", {5, false}, Answer("05", false), Strict, "4872", {}, {5}},
        JudgeCase{"checkedAnswer", {5, true}, Answer("05", true), Strict, "4872", {}, {5}},
        JudgeCase{"otherTypeName", {16, false}, Answer("10", false, "7305"), Strict, "7305", {}, {16}},
        // Another module at the same address refuses the checked probe after the answer.
        JudgeCase{"answerThenRefusalSameAddress",
                  {32, true},
                  Answer("20", true) + "?20\r",
                  Strict,
                  "4872",
                  {}, {32}},
        JudgeCase{"refusalOnly", {32, true}, "?20\r", Strict, "", {}},
        // A late answer of address 3's plain probe in 5's wait: nothing at 5; both asked again.
        JudgeCase{"lateAnswerOfAnotherAddress",
                  {5, false},
                  Answer("03", false),
                  Strict,
                  "",
                  {{3, false}, {5, false}}, {3}},
        JudgeCase{"lateCheckedAnswerOfAnotherAddress",
                  {5, false},
                  Answer("03", true),
                  Strict,
                  "",
                  {{3, true}, {5, false}}, {3}},
        // A refusal names its address but not which probe it refused.
        JudgeCase{
            "lateRefusal", {6, false}, "?05\r", Strict, "", {{5, false}, {5, true}, {6, false}}, {5}},
        // The plain probe's slow answer lands in the checked probe's wait of the same address.
        JudgeCase{"ownPlainAnswerLateInCheckedWait",
                  {5, true},
                  Answer("05", false),
                  Strict,
                  "",
                  {{5, false}, {5, true}}, {5}},
        // Two answers run together: the late one of 3 and 5's own. Neither is trusted.
        JudgeCase{"twoAnswersRunTogether",
                  {5, false},
                  Answer("03", false) + Answer("05", false),
                  Strict,
                  "",
                  {{3, false}, {5, false}}, {3, 5}},
        JudgeCase{"checkSumWrong", {5, true}, "!054872FF\r", Strict, "", {{5, true}}, {5}},
        JudgeCase{
            "plainAnswerToCheckedProbeWrongLength", {5, true}, "!05ABC\r", Strict, "", {{5, true}}, {5}},
        // Noise that names nothing may be the spoilt late answer of the probe before.
        JudgeCase{"noise", {5, false}, "\x13\xA7z", Strict, "", {{4, true}, {5, false}}},
        JudgeCase{"noiseBeforeAnswer",
                  {5, false},
                  "\xFF" + Answer("05", false),
                  Strict,
                  "",
                  {{4, true}, {5, false}}, {5}},
        JudgeCase{"bytesAfterTheCr",
                  {6, false},
                  Answer("06", false) + std::string("\x00\xFE", 2),
                  Strict,
                  "",
                  {{4, true}, {6, false}}, {6}},
        JudgeCase{"fragmentNamingAnother",
                  {5, false},
                  "!0348",
                  Strict,
                  "",
                  {{3, false}, {3, true}, {5, false}}, {3}},
        // A reply start deep in noise is no reply: it is asked about, but not heard.
        JudgeCase{"replyStartInALongRunOfNoise",
                  {5, false},
                  "!07" + std::string(40, 'x'),
                  Strict,
                  "",
                  {{5, false}, {7, false}, {7, true}}},
        JudgeCase{"lowerCaseAddressIsNoReplyStart",
                  {5, false},
                  "!0a4872\r",
                  Strict,
                  "",
                  {{4, true}, {5, false}}},
        // The careful look takes the probed address's answer among noise and names late ones.
        JudgeCase{"carefulAmongNoise",
                  {5, false},
                  "\xFF" + Answer("05", false) + std::string("\x00", 1),
                  Careful,
                  "4872",
                  {}, {5}},
        JudgeCase{"carefulWithLateOfAnother",
                  {5, false},
                  Answer("03", true) + Answer("05", false),
                  Careful,
                  "4872",
                  {{3, true}}, {3, 5}},
        JudgeCase{
            "carefulWrongCheckSumUse", {5, true}, Answer("05", false), Careful, "", {{5, false}}, {5}},
        JudgeCase{"carefulSilence", {5, true}, "", Careful, "", {}}),
    [](const testing::TestParamInfo<JudgeCase>& row) { return std::string(row.param.name); });

TEST(JudgeTest, NoiseWithoutAProbeBeforeAsksOnlyForItself) {
    EXPECT_EQ(JudgeProbeReply({0, false}, "xx", TProbeReading::Strict).Recheck,
              (std::vector<TProbe>{{0, false}}));
}

}  // namespace
