// The bus scan against the module simulator, without windows: replies judged by the address
// they carry, late answers asked again, the quick search listing what the standard one lists,
// searches across baud rates and through an adapter that echoes.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Frame.h"
#include "support/SearchRun.h"
#include "support/SimProcess.h"

namespace {

// A search through a port set up as the main window's (9600 bit/s, 80 ms, 50 ms); the port has
// its own settings back afterwards.
SearchRun Search(SimProcess& sim, TSearchMode mode, int from, int to,
                 std::vector<std::uint32_t> rates = {9600}) {
    SearchRun run = RunSearch(sim.ComName(), mode, from, to, std::move(rates));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.baudAfter, 9600u);
    EXPECT_EQ(run.replyTimeOutAfter, 80u);
    EXPECT_EQ(run.rxDelimitTimeAfter, 50u);
    return run;
}

SearchRow P(int address, const char* name = "4872") {
    return {address, name, false, 9600};
}
SearchRow C(int address, const char* name = "4872") {
    return {address, name, true, 9600};
}

// A module that answers in 150 ms under the usual 80 ms time-out: its late answer lands in
// the wait of a later probe, which lists nothing; asked again with a longer wait, it is found
// at its own address, and only there.
TEST(BusSearch, ASlowModuleIsListedAtItsOwnAddressOnly) {
    SimProcess sim({"--module", "addr=5,latency=150", "--module", "addr=6"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::vector<SearchRow> expected = {P(5), P(6)};
    const std::size_t before = sim.Received().size();
    const std::vector<SearchRow> standard = Sorted(Search(sim, TSearchMode::Standard, 0, 9).rows);
    // The first pass is the one a search always made; the second asks address 5 again.
    const std::string wire = sim.Received().substr(before);
    EXPECT_EQ(standard, expected) << wire << "\n" << sim.Sent();
    std::string firstPass = "\r\r\r";
    for (int address = 0; address <= 9; ++address) {
        const std::string command = std::string("$0") + char('0' + address) + "M";
        firstPass += command + "\r" + command + CheckSumText(command) + "\r";
    }
    ASSERT_EQ(wire.substr(0, firstPass.size()), firstPass);
    EXPECT_NE(wire.find("$05M\r", firstPass.size()), std::string::npos) << wire;

    EXPECT_EQ(Sorted(Search(sim, TSearchMode::Quick, 0, 9).rows), expected);
}

// The quick search lists exactly what the standard one lists, bus by bus.
struct BusCase {
    const char* name;
    std::vector<std::string> simulator;
    std::vector<SearchRow> expected;
};

void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

class QuickSearch : public testing::TestWithParam<BusCase> {};

TEST_P(QuickSearch, ListsWhatTheStandardSearchLists) {
    const BusCase& c = GetParam();
    SimProcess sim(c.simulator);
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    const std::vector<SearchRow> standard = Sorted(Search(sim, TSearchMode::Standard, 0, 15).rows);
    EXPECT_EQ(standard, c.expected) << "standard";
    EXPECT_EQ(Sorted(Search(sim, TSearchMode::Quick, 0, 15).rows), standard) << "quick";
}

INSTANTIATE_TEST_SUITE_P(
    Buses, QuickSearch,
    testing::Values(BusCase{"fastAndSlow",
                            {"--module", "addr=2", "--module", "addr=5,latency=30", "--module",
                             "addr=7,latency=150,checksum=1", "--module",
                             "addr=9,latency=60,name=7305", "--module", "addr=12,latency=10"},
                            {P(2), P(5), C(7), P(9, "7305"), P(12)}},
                    BusCase{"oneAtTwoSeconds",
                            {"--module", "addr=3,latency=2000", "--module", "addr=4,checksum=1"},
                            {P(3), C(4)}},
                    BusCase{"echoingAdapter",
                            {"--echo", "--module", "addr=1", "--module", "addr=3,checksum=1"},
                            {P(1), C(3)}},
                    BusCase{"noiseAtTheTurnRound",
                            {"--module", R"(addr=2,turnaround=\xff)", "--module",
                             R"(addr=6,checksum=1,turnaround=\x00\xfe)"},
                            {P(2), C(6)}},
                    BusCase{"twoModulesAtOneAddress",
                            {"--module", "addr=8,checksum=1", "--module", "addr=8,checksum=0"},
                            {P(8), C(8)}}),
    [](const testing::TestParamInfo<BusCase>& row) { return std::string(row.param.name); });

// A link that delays answers more than the first look allows: the second look waits for the
// latest answer seen and listens through its whole wait, so a module whose answer comes in
// two bursts or later than its own first answer is found; a module whose answer comes later
// still is named as heard but not confirmed. None is left out without a word.
struct SecondLookCase {
    const char* name;
    std::vector<std::string> simulator;
    std::vector<SearchRow> expected;
    std::vector<int> heard;
};

void PrintTo(const SecondLookCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondLook : public testing::TestWithParam<SecondLookCase> {};

TEST_P(SecondLook, FindsWhatTheLinkDelaysAndNamesWhatItCannotConfirm) {
    const SecondLookCase& c = GetParam();
    for (TSearchMode mode : {TSearchMode::Standard, TSearchMode::Quick}) {
        // A simulator of its own for each search: a very late answer would still hold its line.
        SimProcess sim(c.simulator);
        ASSERT_TRUE(sim.Started()) << sim.Failure();
        const SearchRun run = Search(sim, mode, 0, 9);
        const char* modeName = mode == TSearchMode::Quick ? "quick" : "standard";
        EXPECT_EQ(Sorted(run.rows), c.expected) << modeName << "\n" << sim.Received();
        EXPECT_EQ(run.heard, c.heard) << modeName;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, SecondLook,
    testing::Values(
        // "!0", then the rest after a pause longer than the delimit time.
        SecondLookCase{"answerInTwoBursts",
                       {"--module", "addr=2", "--module", "addr=5,split=120,splitat=2"},
                       {P(2), P(5)},
                       {}},
        // Module 7's second answer takes four times its first, and less than module 3's.
        SecondLookCase{"secondAnswerSlowerThanTheFirst",
                       {"--module", "addr=3,latency=600", "--module",
                        "addr=7,checksum=1,latencies=100/400"},
                       {P(3), C(7)},
                       {}},
        SecondLookCase{"answerLaterThanTheSecondLook",
                       {"--module", "addr=2", "--module", "addr=5,checksum=1,latencies=150/8000"},
                       {P(2)},
                       {5}}),
    [](const testing::TestParamInfo<SecondLookCase>& row) { return std::string(row.param.name); });

// A bus with modules at 9600 and 19200: a search of both rates finds it whole, each module at
// its own rate, and the port is back at its own rate afterwards.
TEST(BusSearch, ASearchOfTwoRatesFindsModulesAtEach) {
    SimProcess sim({"--module", "addr=1,baud=9600", "--module", "addr=2,baud=19200,checksum=1"});
    ASSERT_TRUE(sim.Started()) << sim.Failure();
    EXPECT_EQ(Search(sim, TSearchMode::Standard, 0, 3).rows, std::vector<SearchRow>{P(1)});
    const std::vector<SearchRow> both = {{1, "4872", false, 9600}, {2, "4872", true, 19200}};
    EXPECT_EQ(Search(sim, TSearchMode::Standard, 0, 3, {9600, 19200}).rows, both);
    EXPECT_EQ(Search(sim, TSearchMode::Quick, 0, 3, {9600, 19200}).rows, both);
}

}  // namespace
