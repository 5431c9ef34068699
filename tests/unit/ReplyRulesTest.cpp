// The serial component's reply rules on their own: times and receive-text lengths in,
// verdicts and the next look out. No port, no timer.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/TickCount.h"
#include "serial/ReplyRules.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Wrapping ticks

struct TickCase {
    const char* name;
    Tick start, now;
    // The difference modulo 2^32: from 0xFFFFFFF0 to 5 it is 16 up to the wrap and 5 after it,
    // together 21.
    Tick since;
    // Order goes by the signed distance, so it holds only for ticks less than half the range
    // apart. From 0 to 0xFFFFFFFF the distance reads as -1, and the start counts as the later one.
    bool startBeforeNow;
    Tick running;       // RunningTime(start, now)
    Tick runningStart;  // where it leaves the start
};

TEST(Ticks, AreComparedAcrossTheWrap) {
    const std::vector<TickCase> cases = {
        {"plain", 1000, 1010, 10, true, 10, 1000},
        {"equal", 7, 7, 0, false, 0, 7},
        {"near the top", 0xFFFFFFC0u, 0xFFFFFFFFu, 63, true, 63, 0xFFFFFFC0u},
        // The true gap and order across the wrap; the component's time limits start again.
        {"across the wrap", 0xFFFFFFF0u, 5, 21, true, 0, 5},
        {"from zero to the top", 0, 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0xFFFFFFFFu, 0},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicksSince(c.start, c.now), c.since);
        EXPECT_EQ(TickBefore(c.start, c.now), c.startBeforeNow);
        // The same distance as a signed number, with now as the target and start as the present:
        // 21 across the wrap, but -1 for a start of 0 and a now of 0xFFFFFFFF.
        EXPECT_EQ(TicksUntil(c.now, c.start), static_cast<std::int32_t>(c.since));
        // RunningTime may move the start it is given, so it gets a copy and the table row stays as
        // it is. When now is numerically below the start, it returns 0 and sets the start to now:
        // 0xFFFFFFF0 and 5 give 0 and a start of 5.
        Tick start = c.start;
        EXPECT_EQ(RunningTime(start, c.now), c.running);
        EXPECT_EQ(start, c.runningStart);
    }
}

// ---------------------------------------------------------------------------------------------
// A request from the send to its verdict

// One thing that happens to the rules, with what is expected of them afterwards.
struct Event {
    enum Kind { Send, Look, Driver, Next, Purge, Rest } kind = Look;
    Tick at = 0;
    // The length of the whole receive text at that moment, not the number of bytes that are new.
    int received = 0;                                // Look, Next
    bool overflowed = false;                         // Look
    TReplyVerdict verdict = TReplyVerdict::Pending;  // Look
    // Left empty, the look does not check TxDone at all, so a case names it only where the end of
    // sending matters.
    std::optional<bool> txDone;                      // Look: when given
    // Empty means that no further look is due, as before a send, after a verdict or at rest.
    std::optional<Tick> next;                        // Next
    // A polled look comes at most 10 ms after the present one: asked at 1041 with the gap ending
    // at 1090, the next look is at 1051.
    bool polled = false;                             // Next
    // Time the command needs on the line. Sends add up: 6 ms sent at 1000 and 6 ms more at 1002
    // end at 1012, not at 1008.
    Tick lineMs = 0;                                 // Send
    // A definite answer overrules both the line time and the queue: false holds the end back after
    // the time has passed, and true ends the sending even with a queue that is not empty.
    std::optional<bool> transmitterEmpty;            // Driver
    // Counts only when the transmitter gives no answer. The command is then off the line once its
    // time has passed and a look finds the queue empty; with 6 ms sent at 1000 but the queue first
    // seen empty at 1023, the time-out counts from 1023.
    bool queueEmpty = true;                          // Driver
};

Event Send(Tick at, Tick lineMs) {
    Event e;
    e.kind = Event::Send;
    e.at = at;
    e.lineMs = lineMs;
    return e;
}
// Expects no verdict unless told otherwise, so the plain looks of a case also prove that the rules
// did not decide too early.
Event LookAt(Tick at, int received, TReplyVerdict verdict = TReplyVerdict::Pending,
             std::optional<bool> txDone = {}) {
    Event e;
    e.kind = Event::Look;
    e.at = at;
    e.received = received;
    e.verdict = verdict;
    e.txDone = txDone;
    return e;
}
// The text is full and its length cannot grow, so the flag alone tells that more bytes came. With
// 9 characters at 1010 and an overflow at 1050, the reply is complete at 1100 and not at 1060.
Event Overflowing(Tick at, int received, TReplyVerdict verdict = TReplyVerdict::Pending) {
    Event e = LookAt(at, received, verdict);
    e.overflowed = true;
    return e;
}
// From now on the driver says this of the transmitter (none: it cannot tell) and its queue.
Event Driver(std::optional<bool> transmitterEmpty, bool queueEmpty) {
    Event e;
    e.kind = Event::Driver;
    e.transmitterEmpty = transmitterEmpty;
    e.queueEmpty = queueEmpty;
    return e;
}
// Asks for the next look without looking, so received may already be ahead of the last look; text
// that has grown since then makes the next look due at once.
Event NextAt(Tick at, int received, std::optional<Tick> next, bool polled = false) {
    Event e;
    e.kind = Event::Next;
    e.at = at;
    e.received = received;
    e.next = next;
    e.polled = polled;
    return e;
}
// Drops what was still to be sent: a command of 40 ms sent at 1000 and purged at 1003 counts as
// off the line at 1003, and its time-out falls at 1083 instead of 1120.
Event PurgeAt(Tick at) {
    Event e;
    e.kind = Event::Purge;
    e.at = at;
    return e;
}
// Needs no time, as putting the rules at rest takes none.
Event Rest() {
    Event e;
    e.kind = Event::Rest;
    return e;
}

constexpr auto Pending = TReplyVerdict::Pending;
constexpr auto Complete = TReplyVerdict::Complete;
constexpr auto TimedOut = TReplyVerdict::TimedOut;
constexpr auto Noise = TReplyVerdict::Noise;

// The cases are filled in by position, so one that sets a later field has to give all those before
// it; that is why some repeat the defaults 80 and 50 just to reach longestReplyMs.
struct RuleCase {
    const char* name;
    std::vector<Event> events;
    bool transmitterReported = false;
    // Counts from the end of the command on the line, not from the send: 1000 + 6 + 80 gives 1086,
    // and a look at 1085 is still pending. It no longer applies while there is reply text.
    std::uint32_t replyTimeOut = 80;
    // The quiet time that ends a reply, counted from the look that last saw growth: text that grew
    // at 1040 is complete at 1090.
    std::uint32_t rxDelimitTime = 50;
    // Added to three delimit times, this bounds a reply that never falls quiet. At 0 with a
    // delimit time of 5 the bound is 15 ms: bytes first seen at 1001 are still pending at 1016 and
    // noise at 1017.
    Tick longestReplyMs = 0;
};

// Found by GoogleTest through the argument's namespace, so a failing case prints its name instead
// of its raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyRulesTest : public testing::TestWithParam<RuleCase> {};

// Plays the events of a case in order on one set of rules, so each event meets the state left by
// those before it. The times are plain numbers passed in, and no real time goes by.
TEST_P(ReplyRulesTest, GiveTheirVerdicts) {
    const RuleCase& c = GetParam();
    TReplyRules rules;
    rules.ReplyTimeOut = c.replyTimeOut;
    rules.RxDelimitTime = c.rxDelimitTime;
    rules.TransmitterReported = c.transmitterReported;
    rules.LongestReplyMs = c.longestReplyMs;
    std::optional<bool> transmitterEmpty;
    bool queueEmpty = true;
    // The questions read the two variables above by reference, so a Driver event changes the
    // answers for the looks after it. Until the first such event the transmitter cannot tell and
    // the queue is empty.
    const TDrainQuestions ask{[&] { return transmitterEmpty; }, [&] { return queueEmpty; }};
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        const Event& e = c.events[i];
        // Names the position and tick in a failure, since many events of a case share the same
        // line of code.
        SCOPED_TRACE("event " + std::to_string(i) + " at " + std::to_string(e.at));
        switch (e.kind) {
            case Event::Send:
                // The three steps of a send share one tick here: the send begins, the reply is
                // armed, and only then is the line time made known.
                rules.SendBegins(e.at);
                rules.Arm();
                rules.Written(e.at, e.lineMs);
                break;
            case Event::Look: {
                const TReplyVerdict verdict = rules.Look(e.at, e.received, e.overflowed, ask);
                EXPECT_EQ(verdict, e.verdict);
                // Holds after every look, pending or not: the rules are busy exactly as long as a
                // reply is awaited.
                EXPECT_EQ(rules.Busy(), rules.ReplyArmed());
                // A verdict ends the request and sets its own flag and neither of the others. A
                // later look is pending again, as LookAt(1200, 0) after the time-out at 1086
                // shows, and these flags are not compared there.
                if (verdict != Pending) {
                    EXPECT_FALSE(rules.Busy());
                    EXPECT_EQ(rules.ReplyDone(), verdict == Complete);
                    EXPECT_EQ(rules.ReplyTimedOut(), verdict == TimedOut);
                    EXPECT_EQ(rules.ReplyNoise(), verdict == Noise);
                }
                if (e.txDone) {
                    EXPECT_EQ(rules.TxDone(), *e.txDone);
                }
                break;
            }
            case Event::Driver:
                transmitterEmpty = e.transmitterEmpty;
                queueEmpty = e.queueEmpty;
                break;
            case Event::Next:
                // Compares the whole optional, so an expected "no look due" fails on any tick, and
                // the other way round.
                EXPECT_EQ(rules.NextLook(e.at, e.received, e.polled), e.next);
                break;
            case Event::Purge:
                rules.OutputPurged(e.at);
                break;
            case Event::Rest:
                // Rest clears the verdicts and the armed reply, and also counts the command as
                // sent, even if its line time was still running.
                rules.PutAtRest();
                EXPECT_FALSE(rules.Busy() || rules.ReplyDone() || rules.ReplyTimedOut() ||
                             rules.ReplyNoise() || rules.ReplyArmed());
                EXPECT_TRUE(rules.TxDone());
                break;
        }
    }
}

// Unless a case says otherwise: ReplyTimeOut 80, RxDelimitTime 50, no transmitter report, and a
// command of five characters that takes 6 ms on the line (9600 8N1), sent at 1000.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReplyRulesTest,
    testing::Values(
        RuleCase{"SilenceTimesOutReplyTimeOutAfterTheCommandLeftTheLine",
                 {Send(1000, 6), LookAt(1005, 0, Pending, false), LookAt(1006, 0, Pending, true),
                  LookAt(1085, 0), LookAt(1086, 0, TimedOut), LookAt(1200, 0)}},
        RuleCase{"ALateFirstLookStillCountsFromTheEndOnTheLine",
                 {Send(1000, 6), LookAt(1036, 0, Pending, true), LookAt(1085, 0),
                  LookAt(1086, 0, TimedOut)}},
        RuleCase{"TheReplyIsCompleteRxDelimitTimeAfterItsLastGrowth",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1010, 3), LookAt(1040, 8), LookAt(1089, 8),
                  LookAt(1090, 8, Complete), LookAt(1100, 9)}},
        RuleCase{"AReplyThatBeganTakesNoTimeOut",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1080, 1), LookAt(1100, 2), LookAt(1140, 3),
                  LookAt(1189, 3), LookAt(1190, 3, Complete)}},
        RuleCase{"TextFromBeforeTheSendIsGrowthAtTheFirstLookAfterTheEnd",
                 {Send(1000, 6), LookAt(1006, 5, Pending, true), LookAt(1010, 5), LookAt(1059, 5),
                  LookAt(1060, 5, Complete)}},
        RuleCase{"BytesBeyondTheTextsRoomAreGrowthAllTheSame",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1010, 9), Overflowing(1050, 9),
                  LookAt(1099, 9), LookAt(1100, 9, Complete)}},
        RuleCase{"ATextTakenAwayFallsBackToTheTimeOutFromTheEnd",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1010, 2), LookAt(1085, 0),
                  LookAt(1086, 0, TimedOut)}},
        RuleCase{
            "ACounterBelowItsStartRestartsTheTimeOut",
            {Send(0xFFFFFFC0u, 0), LookAt(0xFFFFFFC0u, 0, Pending, true), LookAt(0xFFFFFFFFu, 0),
             LookAt(0x05, 0), LookAt(0x54, 0), LookAt(0x55, 0, TimedOut)}},
        RuleCase{"ACounterBelowItsStartRestartsTheGap",
                 {Send(0xFFFFFFE0u, 0), LookAt(0xFFFFFFE0u, 0), LookAt(0xFFFFFFF0u, 1),
                  LookAt(0x05, 1), LookAt(0x36, 1), LookAt(0x37, 1, Complete)}},
        RuleCase{"AQueueThatHeldBytesPastTheLineTimeEndsWhenSeenEmpty",
                 {Send(1000, 6), Driver({}, false), LookAt(1006, 0, Pending, false),
                  LookAt(1020, 0, Pending, false), Driver({}, true), LookAt(1023, 0, Pending, true),
                  LookAt(1102, 0), LookAt(1103, 0, TimedOut)}},
        RuleCase{"AReportedTransmitterDecidesWhateverTheLineTime",
                 {Send(1000, 6), Driver(false, true), LookAt(1020, 0, Pending, false),
                  Driver(true, false), LookAt(1030, 0, Pending, true), LookAt(1109, 0),
                  LookAt(1110, 0, TimedOut)},
                 true},
        RuleCase{"ATransmitterThatCannotTellLeavesItToTheLineTime",
                 {Send(1000, 6), Driver({}, true), LookAt(1005, 0, Pending, false),
                  LookAt(1008, 0, Pending, true), LookAt(1085, 0), LookAt(1086, 0, TimedOut)},
                 true},
        RuleCase{
            "WhileDrainingNoRuleRunsNorInTheLookThatSeesTheEnd",
            {Send(0, 6), Driver(false, false), LookAt(10, 3), LookAt(5000, 3), Driver(true, true),
             LookAt(5020, 3, Pending, true), LookAt(5020, 3), LookAt(5020, 3, Complete)},
            true,
            0,
            0},
        RuleCase{"ASecondSendWhileTheFirstIsOnTheLineQueuesBehindIt",
                 {Send(1000, 6), Send(1002, 6), LookAt(1011, 0, Pending, false),
                  LookAt(1012, 0, Pending, true), LookAt(1091, 0), LookAt(1092, 0, TimedOut)}},
        RuleCase{"APurgedQueueHasNothingOnTheLine",
                 {Send(1000, 40), PurgeAt(1003), LookAt(1003, 0, Pending, true), LookAt(1082, 0),
                  LookAt(1083, 0, TimedOut)}},
        RuleCase{"AtRestNothingIsJudged",
                 {Send(1000, 6), Rest(), LookAt(5000, 0), NextAt(5000, 0, std::nullopt)}},
        RuleCase{"TheNextLookFollowsTheRuleThatDecidesNext",
                 {NextAt(1000, 0, std::nullopt), Send(1000, 6), NextAt(1000, 0, 1086),
                  NextAt(1003, 2, 1006) /* bytes before the end: their gap counts from it */,
                  NextAt(1000, 0, 1010, true), LookAt(1006, 0), NextAt(1006, 0, 1086),
                  LookAt(1040, 3), NextAt(1040, 3, 1090),
                  NextAt(1041, 4, 1041) /* grown since: at once */, NextAt(1041, 3, 1051, true),
                  LookAt(1090, 3, Complete), NextAt(1090, 3, std::nullopt)}},
        RuleCase{
            "ATransmitterStillBusyIsAskedAgainAtGrowingIntervals",
            {Send(1000, 6), Driver(false, true), NextAt(1000, 0, 1006), LookAt(1006, 0),
             NextAt(1006, 0, 1008), LookAt(1008, 0), NextAt(1008, 0, 1012), LookAt(1012, 0),
             NextAt(1012, 0, 1020), LookAt(1020, 0), NextAt(1020, 0, 1030), LookAt(1030, 0),
             NextAt(1030, 0, 1040), Driver(true, true), LookAt(1040, 0), NextAt(1040, 0, 1120)},
            true},
        // The longest reply takes 40 ms at 9600 bit/s: the noise bound is 40 + 3 * 50 ms from
        // the look that first saw bytes, whenever they began (here after a module's latency).
        RuleCase{"AReplyThatNeverGoesQuietIsNoiseJustPastTheBound",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1070, 2), LookAt(1110, 9),
                  LookAt(1150, 14), NextAt(1150, 14, 1200), LookAt(1190, 20), LookAt(1230, 25),
                  NextAt(1230, 25, 1261) /* before the gap: the bound */, LookAt(1260, 31), LookAt(1261, 33, Noise), NextAt(1261, 33, std::nullopt)},
                 false, 80, 50, 40},
        RuleCase{"TextBeyondTheRoomIsNoiseAtTheBoundAllTheSame",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1010, 9), Overflowing(1100, 9),
                  Overflowing(1199, 9), Overflowing(1201, 9, Noise)},
                 false, 80, 50, 40},
        // Bursts with gaps just short of the delimit time, the last one quiet exactly at the
        // bound: a reply, not noise.
        RuleCase{"AReplyInBurstsThatFallsQuietAtTheBoundIsComplete",
                 {Send(1000, 6), LookAt(1006, 0), LookAt(1010, 4), LookAt(1059, 8),
                  LookAt(1108, 12), LookAt(1150, 16), LookAt(1199, 16),
                  LookAt(1200, 16, Complete)},
                 false, 80, 50, 40},
        RuleCase{"TheBoundFollowsTheDelimitTimeWithoutALineTime",
                 {Send(1000, 0), LookAt(1000, 0), LookAt(1001, 1), LookAt(1010, 2),
                  LookAt(1016, 3), LookAt(1017, 4, Noise)},
                 false, 80, 5, 0}),
    [](const testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

// The driver is asked only what the rules need at that look: nothing while the line's time
// has not passed, the transmitter before the queue, and nothing once the command is off.
TEST(ReplyRulesQuestions, AreAskedOnlyWhenNeeded) {
    TReplyRules rules;
    rules.TransmitterReported = true;
    int transmitterAsked = 0, queueAsked = 0;
    // Starts empty: the driver is able to report but has no answer yet, which leaves the decision
    // to the line time and the queue.
    std::optional<bool> transmitter;
    const TDrainQuestions ask{[&] {
                                  ++transmitterAsked;
                                  return transmitter;
                              },
                              [&] {
                                  ++queueAsked;
                                  return true;
                              }};
    rules.SendBegins(1000);
    rules.Arm();
    rules.Written(1000, 6);
    // At 1003 the transmitter is asked and cannot tell. The line is busy until 1006, so the
    // queue's answer could not change anything and is not fetched.
    rules.Look(1003, 0, false, ask);
    EXPECT_EQ(std::make_pair(transmitterAsked, queueAsked), std::make_pair(1, 0))
        << "the line is still busy";
    // The line time is over exactly at 1006, so after another empty answer from the transmitter
    // the queue is asked for the first time; it is empty, and the command is off.
    rules.Look(1006, 0, false, ask);
    EXPECT_EQ(std::make_pair(transmitterAsked, queueAsked), std::make_pair(2, 1));
    ASSERT_TRUE(rules.TxDone());
    // The end of sending is known by now, so both counts stay at 2 and 1.
    rules.Look(1010, 0, false, ask);
    EXPECT_EQ(std::make_pair(transmitterAsked, queueAsked), std::make_pair(2, 1));

    // With a definite "not empty" the transmitter is asked once more and the queue not at all. The
    // second send needs no call of Written for this, as the line time plays no part.
    transmitter = false;
    rules.SendBegins(2000);
    rules.Arm();
    rules.Look(2010, 0, false, ask);
    EXPECT_EQ(std::make_pair(transmitterAsked, queueAsked), std::make_pair(3, 1))
        << "its answer decides";
}

TEST(LineTime, IsEveryBitOfEveryCharacterRoundedUp) {
    struct Case {
        // The bits are those of a whole character on the line with its start, parity and stop
        // bits: 10 for 8N1, and 1 + 7 + 1 + 2 = 11 for 7E2.
        std::uint32_t bytes, baud, bits;
        Tick ms;
    };
    // The time is bytes * bits * 1000 / baud, rounded up so that a command is not taken as sent
    // too early: 5 * 10 * 1000 / 9600 is 5.2 and gives 6. An exact result such as 6 * 10 * 1000 /
    // 6000 stays 10, and a rate of 0 gives 0 instead of a division by zero.
    const std::vector<Case> cases = {
        {5, 9600, 10, 6},                          // 5.2 ms
        {5, 9600, 11, 6},                          // 7E2: 5.7 ms
        {5, 1200, 10, 42},                         // 41.7 ms
        {5, 115200, 10, 1},                        // 0.4 ms
        {40, 9600, 10, 42},                        // 41.7 ms
        {6, 6000, 10, 10},                         // exactly 10 ms
        {0, 9600, 10, 0},          {5, 0, 10, 0},  // no rate: no time
        {65536, 110, 12, 7149382},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineTimeMs(c.bytes, c.baud, c.bits), c.ms)
            << c.bytes << " at " << c.baud << " with " << c.bits;
}

}  // namespace
