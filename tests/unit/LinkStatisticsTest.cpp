/*
 * Checks the round-trip percentiles and the per-outcome command counts that make up the link
 * statistics. Small tables with known answers come first; then random tables are compared, while
 * they grow, with a slow reference that sorts a copy of the values. The last test feeds one
 * statistics object a run of sends, endings and port losses, reads its counts and its text, then
 * clears it and uses it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "terminal/LinkStatistics.h"

namespace {

// The nearest rank straight from its definition: the smallest value v with at least percent %
// of the values <= v.
std::uint32_t BruteForcePercentile(std::vector<std::uint32_t> values, unsigned percent) {
    // The vector is a by-value copy, so sorting leaves the caller's order of arrival alone. It
    // must hold at least one value, since back() below has no meaning on an empty vector.
    std::sort(values.begin(), values.end());
    for (const std::uint32_t v : values) {
        const auto notAbove = static_cast<std::uint64_t>(
            std::upper_bound(values.begin(), values.end(), v) - values.begin());
        // Whole numbers avoid rounding at the exact rank. For {3, 5} at 95 %, the value 3 gives 1
        // * 100 < 190 and 5 gives 2 * 100 >= 190, so 5 is returned.
        if (notAbove * 100 >= static_cast<std::uint64_t>(percent) * values.size()) return v;
    }
    return values.back();
}

// Small tables whose answers can be read off by hand, and the edges of the tree's range.
TEST(RoundTripDistribution, GivesTheNearestRankOfSmallTables) {
    struct Case {
        std::vector<std::uint32_t> values;
        std::uint32_t min, median, p95, max;
    };
    // With five values, 95 % is 4.75 of them, so the rank is 5 and the answer is the largest. An
    // empty table must answer 0 to everything.
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 7},
        {{5, 3}, 3, 3, 5, 5},  // even count: the lower middle value
        {{1, 2, 3, 4, 100}, 1, 3, 100, 100},
        {{0, 0, 0, 65535, 65536}, 0, 0, 65536, 65536},
        {{4294967295u, 70000, 70000, 2}, 2, 70000, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        RoundTripDistribution d;
        for (const std::uint32_t v : c.values) d.Add(v);
        EXPECT_EQ(d.Count(), c.values.size());
        EXPECT_EQ(d.Min(), c.min);
        EXPECT_EQ(d.Percentile(50), c.median);
        EXPECT_EQ(d.Percentile(95), c.p95);
        EXPECT_EQ(d.Max(), c.max);
    }
}

// Every rank of random tables, as they grow, against the definition.
TEST(RoundTripDistribution, AgreesWithSortingAtEveryRankAsValuesComeIn) {
    // The fixed seed makes a failing table come back on the next run.
    std::mt19937 random(4872);
    struct Shape {
        std::uint32_t low, high;
        int count;
    };
    // The narrow first range forces many duplicates, and the third lies on both sides of 65536.
    for (const Shape shape : {Shape{0, 20, 300}, Shape{3, 900, 1000}, Shape{60000, 80000, 400},
                              Shape{0, 4000000, 200}}) {
        std::uniform_int_distribution<std::uint32_t> pick(shape.low, shape.high);
        RoundTripDistribution d;
        std::vector<std::uint32_t> values;
        for (int i = 0; i < shape.count; ++i) {
            values.push_back(pick(random));
            d.Add(values.back());
            // The reference sorts anew for each percentile, so only every 37th size and the final
            // one are compared.
            if (i % 37 != 0 && i + 1 != shape.count) continue;
            for (unsigned percent : {1u, 25u, 50u, 90u, 95u, 99u, 100u})
                ASSERT_EQ(d.Percentile(percent), BruteForcePercentile(values, percent))
                    << percent << "% of " << values.size() << " values in " << shape.low << ".."
                    << shape.high;
            ASSERT_EQ(d.Min(), *std::min_element(values.begin(), values.end()));
            ASSERT_EQ(d.Max(), *std::max_element(values.begin(), values.end()));
        }
    }
}

TEST(LinkStatistics, EveryCommandEndsInOneCountAndClearStartsAfresh) {
    LinkStatistics statistics;
    EXPECT_EQ(StatisticsText(statistics),
              "sent 0, answered 0, bad or missing checksums 0, time-outs 0, disconnections 0\n"
              "round trip: no replies");
    struct Exchange {
        ExchangeOutcome outcome;
        std::uint32_t ms;
    };
    for (const Exchange e : {Exchange{ExchangeOutcome::Answer, 12},
                             {ExchangeOutcome::TimeOut, 1000},
                             {ExchangeOutcome::BadCheckSum, 40},
                             {ExchangeOutcome::Noise, 250},
                             {ExchangeOutcome::Answer, 3},
                             {ExchangeOutcome::Disconnected, 200}}) {
        statistics.CommandSent();
        statistics.ExchangeEnded(e.outcome, e.ms);
    }
    // The exchange that ended as Disconnected and these two calls must add up to two
    // disconnections, not three.
    statistics.PortLost();
    statistics.PortLost();     // lost again, with no command out
    statistics.CommandSent();  // out, not yet ended
    const LinkCounts& c = statistics.Counts();
    EXPECT_EQ(c.sent, 7u);
    EXPECT_EQ(c.answered, 2u);
    EXPECT_EQ(c.badCheckSums, 1u);
    EXPECT_EQ(c.timeOuts, 1u);
    EXPECT_EQ(c.noise, 1u);
    EXPECT_EQ(c.disconnections, 2u);
    // Time-outs, noise and cut-off commands have no round trip.
    EXPECT_EQ(statistics.RoundTrips().Count(), 3u);
    // The round trips are 3, 12 and 40, bad checksum included: the median has rank 2, and 95 % of
    // three is 2.85, so rank 3. Noise is named here but not in the text of the empty statistics
    // above.
    EXPECT_EQ(StatisticsText(statistics),
              "sent 7, answered 2, bad or missing checksums 1, time-outs 1, noise 1, "
              "disconnections 2\n"
              "round trip min 3 ms, median 12 ms, 95th percentile 40 ms, max 40 ms");

    statistics.Clear();
    EXPECT_EQ(statistics.Counts().sent, 0u);
    EXPECT_EQ(statistics.RoundTrips().Count(), 0u);
    // Had the old round trips survived the clearing, the minimum would still be 3 and the median
    // 12.
    statistics.CommandSent();
    statistics.ExchangeEnded(ExchangeOutcome::Answer, 65535);
    EXPECT_EQ(statistics.RoundTrips().Percentile(50), 65535u);
    EXPECT_EQ(statistics.RoundTrips().Min(), 65535u);
}

}  // namespace
