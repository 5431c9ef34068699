#include <gtest/gtest.h>

#include "platform/TimeOfDay.h"

namespace {

// A reply's time is its command's plus the round trip: the sum carries through seconds,
// minutes, hours and midnight, and the date with it.
TEST(TimeOfDay, LaterCarriesTheDateOverMidnight) {
    struct Case {
        TimeOfDay from;
        std::uint32_t ms;
        TimeOfDay later;
    };
    const Case cases[] = {
        {{14, 7, 9, 0, 2027, 1, 2}, 47, {14, 7, 9, 47, 2027, 1, 2}},
        {{14, 7, 9, 980, 2027, 1, 2}, 47, {14, 7, 10, 27, 2027, 1, 2}},
        {{9, 59, 59, 999, 2027, 1, 2}, 1, {10, 0, 0, 0, 2027, 1, 2}},
        {{23, 59, 59, 990, 2027, 1, 31}, 20, {0, 0, 0, 10, 2027, 2, 1}},
        {{23, 59, 59, 990, 2027, 12, 31}, 20, {0, 0, 0, 10, 2028, 1, 1}},
        {{23, 59, 59, 990, 2028, 2, 28}, 20, {0, 0, 0, 10, 2028, 2, 29}},
        {{23, 59, 59, 990, 2027, 2, 28}, 20, {0, 0, 0, 10, 2027, 3, 1}},
        {{23, 59, 59, 990, 2100, 2, 28}, 20, {0, 0, 0, 10, 2100, 3, 1}},
        {{23, 59, 60, 500, 2027, 6, 30}, 600, {0, 0, 0, 100, 2027, 7, 1}},  // a leap second
        {{23, 0, 0, 0}, 2 * 3600 * 1000, {1, 0, 0, 0}},                     // no date to carry
    };
    for (const Case& c : cases) {
        const TimeOfDay t = TimeOfDayLater(c.from, c.ms);
        SCOPED_TRACE(std::to_string(c.from.hour) + ":" + std::to_string(c.from.minute) + " + " +
                     std::to_string(c.ms));
        EXPECT_EQ(t.hour, c.later.hour);
        EXPECT_EQ(t.minute, c.later.minute);
        EXPECT_EQ(t.second, c.later.second);
        EXPECT_EQ(t.millisecond, c.later.millisecond);
        EXPECT_EQ(t.year, c.later.year);
        EXPECT_EQ(t.month, c.later.month);
        EXPECT_EQ(t.day, c.later.day);
    }
}

}  // namespace
