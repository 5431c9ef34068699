#include <gtest/gtest.h>

#include <ostream>

#include "serial/EchoFilter.h"

namespace {

// One event on the filter: a frame sent, or bytes arriving (and what must come out of them).
struct Event {
    bool sent;
    std::string bytes;
    std::string passed;
};
Event Sent(std::string frame) {
    return {true, std::move(frame), {}};
}
Event Arrive(std::string bytes, std::string passed) {
    return {false, std::move(bytes), std::move(passed)};
}

struct EchoCase {
    const char* name;
    TEchoMode mode;
    std::vector<Event> events;
    bool removing;  // at the end
    bool notice;    // the automatic filter's notice came
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << c.name;
}

class EchoFilterTest : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoFilterTest, RemovesTheFrameWhereItComesBackFirstAndPassesTheRest) {
    const EchoCase& c = GetParam();
    TEchoFilter filter;
    filter.SetMode(c.mode);
    bool notice = false;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const Event& e = c.events[i];
        if (e.sent) {
            filter.Sent(e.bytes);
            continue;
        }
        EXPECT_EQ(filter.Take(e.bytes), e.passed) << "event " << i;
        if (filter.TakeFoundNotice()) {
            EXPECT_FALSE(notice) << "the notice comes once";
            notice = true;
        }
    }
    EXPECT_EQ(filter.Removing(), c.removing);
    EXPECT_EQ(notice, c.notice);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, EchoFilterTest,
    testing::Values(
        EchoCase{"neverPassesEverything",
                 emNever,
                 {Sent("$01M\r"), Arrive("$01M\r!014872\r", "$01M\r!014872\r")},
                 false,
                 false},
        EchoCase{"alwaysAcrossReads",
                 emAlways,
                 {Sent("$01M\r"), Arrive("$0", ""), Arrive("1M", ""), Arrive("\r!01", "!01"),
                  Arrive("4872\r", "4872\r")},
                 true,
                 false},
        // A byte that differs ends the echo: it and the rest are handed on, nothing later is
        // taken for echo until the next frame.
        EchoCase{"alwaysBrokenEcho",
                 emAlways,
                 {Sent("$01M\r"), Arrive("$0x1M\r", "x1M\r"), Arrive("$01M\r", "$01M\r"),
                  Sent("$02M\r"), Arrive("$02M\r!02", "!02")},
                 true,
                 false},
        // A late copy of the same frame (sent just before the port was opened again) comes
        // first: the real echo behind it is not the reply.
        EchoCase{"automaticLateCopyOfTheSameFrame",
                 emAutomatic,
                 {Sent("$01M\r"), Arrive("$01M\r$01", ""), Arrive("M\r!01", "!01"),
                  Arrive("4872\r", "4872\r")},
                 true,
                 true},
        EchoCase{"alwaysLateCopyOfTheSameFrame",
                 emAlways,
                 {Sent("$01M\r"), Arrive("$01M\r", ""), Arrive("$01M\r!014872\r", "!014872\r"),
                  Sent("$02M\r"), Arrive("$02M\r!02", "!02")},
                 true,
                 false},
        EchoCase{"alwaysOnAnAdapterThatDoesNotEcho",
                 emAlways,
                 {Sent("$01M\r"), Arrive("!014872\r", "!014872\r"), Sent("$02M\r"),
                  Arrive("!02", "!02")},
                 true,
                 false},
        // Two frames out before any echo came: both come back in order.
        EchoCase{"alwaysTwoFramesQueued",
                 emAlways,
                 {Sent("\r\r\r"), Sent("$00M\r"), Arrive("\r\r\r$00", ""), Arrive("M\r", "")},
                 true,
                 false},
        EchoCase{"automaticFindsTheEchoOnTheFirstFrameThatGetsBytes",
                 emAutomatic,
                 {Sent("\r\r\r"), Arrive("\r", ""), Arrive("\r\r", ""), Sent("$01M\r"),
                  Arrive("$01M\r!014872\r", "!014872\r")},
                 true,
                 true},
        // Frames that get nothing back decide nothing.
        EchoCase{"automaticWaitsForAFrameThatGetsBytes",
                 emAutomatic,
                 {Sent("\r\r\r"), Sent("$00M\r"), Sent("$00MC1\r"), Arrive("$00MC1\r", "")},
                 true,
                 true},
        EchoCase{"automaticOnACleanAdapter",
                 emAutomatic,
                 {Sent("$01M\r"), Arrive("!014872\r", "!014872\r"), Sent("$01M\r"),
                  Arrive("$01M\r", "$01M\r")},
                 false,
                 false},
        // Bytes of earlier traffic before the echo (the end of another session's reply) do not
        // hide it.
        EchoCase{"automaticStaleBytesBeforeTheEcho",
                 emAutomatic,
                 {Sent("$01M\r"), Arrive("1M\r", "1M\r"), Arrive("$0", ""),
                  Arrive("$01M\r!01", "$0!01")},
                 true,
                 true},
        // A start that matched is handed on once a byte differs.
        EchoCase{"automaticPartialMatchIsHandedOn",
                 emAutomatic,
                 {Sent("$01M\r"), Arrive("$0", ""), Arrive("1x", "$01x"), Sent("$01M\r"),
                  Arrive("$01M\r", "$01M\r")},
                 false,
                 false},
        EchoCase{"automaticBytesBeforeAnyFrameDecideNothing",
                 emAutomatic,
                 {Arrive("junk", "junk"), Sent("$01M\r"), Arrive("$01M\r", "")},
                 true,
                 true}),
    [](const testing::TestParamInfo<EchoCase>& row) { return std::string(row.param.name); });

TEST(EchoFilterTest, ANewSessionFindsOutAgain) {
    TEchoFilter filter;
    filter.Sent("$01M\r");
    EXPECT_EQ(filter.Take("$01M\r"), "");
    ASSERT_TRUE(filter.Removing());
    filter.StartSession();
    EXPECT_FALSE(filter.Removing());
    filter.Sent("$01M\r");
    EXPECT_EQ(filter.Take("!014872\r"), "!014872\r");
    EXPECT_FALSE(filter.Removing());
}

}  // namespace
