#include <gtest/gtest.h>

#include "app/SearchPlan.h"
#include "serial/LineTiming.h"

namespace {

TEST(SearchPlanTest, QuickWaitIsTwoCharactersAndTheAdapterAllowance) {
    EXPECT_EQ(QuickReplyWait(9600), 10u + 3u);  // 20 bits: 2.08 ms, rounded up
    EXPECT_EQ(QuickReplyWait(1200), 10u + 17u);
    EXPECT_EQ(QuickReplyWait(115200), 10u + 1u);
    EXPECT_EQ(QuickReplyWait(0), 10u);
    // Far below the setup's shortest time-out at every rate it offers.
    for (std::size_t i = 0; i < SetupBaudRates.size(); ++i)
        EXPECT_LT(QuickReplyWait(SetupBaudRates[i]) * 3,
                  static_cast<std::uint32_t>(MinReplyTimeOut[i]) + 20)
            << SetupBaudRates[i];
}

TEST(SearchPlanTest, CarefulWaitCoversTheLateAnswerWithinItsBounds) {
    struct Case {
        std::uint32_t late, timeOut, wait;
    };
    for (const Case& c :
         {Case{0, 80, 160}, Case{100, 80, 160}, Case{150, 80, 207}, Case{500, 80, 645},
          Case{2000, 300, 2520}, Case{9000, 80, CarefulWaitLimit},
          Case{0xFFFFFFFFu, 80, CarefulWaitLimit}, Case{0, 20000, 40000}})
        EXPECT_EQ(CarefulReplyWait(c.late, c.timeOut), c.wait) << c.late << " " << c.timeOut;
}

TEST(SearchPlanTest, LatePauseIsWhatTheStandardPassWouldHaveWaitedMoreWithinItsBounds) {
    EXPECT_EQ(QuickLatePause(2, 80, 13), 134u);
    EXPECT_EQ(QuickLatePause(1, 80, 13), 80u);  // never below the time-out
    EXPECT_EQ(QuickLatePause(512, 80, 13), LatePauseLimit);
    EXPECT_EQ(QuickLatePause(512, 10, 13), 10u);
}

TEST(SearchPlanTest, RatePlanPutsTheChosenRateFirstThenTheOffersInTheirOrder) {
    const std::vector<std::uint32_t> offered(SetupBaudRates.begin(), SetupBaudRates.end());
    using Rates = std::vector<std::uint32_t>;
    EXPECT_EQ(RatePlan(9600, offered, offered),
              (Rates{9600, 1200, 2400, 4800, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(RatePlan(9600, {115200, 19200, 9600}, offered), (Rates{9600, 19200, 115200}));
    // The port's rate only where it is asked for.
    EXPECT_EQ(RatePlan(9600, {19200, 1200}, offered), (Rates{1200, 19200}));
    // A rate of the port's own that the setup does not list is searched; other foreign ones are
    // not.
    EXPECT_EQ(RatePlan(14400, {14400, 300, 19200, 19200}, offered), (Rates{14400, 19200}));
    EXPECT_TRUE(RatePlan(9600, {}, offered).empty());
}

}  // namespace
