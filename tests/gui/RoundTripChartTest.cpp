#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include "components/RoundTripChart.h"

namespace {

TEST(RoundTripChart, ScaleEndsAtOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        std::uint32_t highest, scale;
    };
    for (const Case c : {Case{0, 10},
                         {10, 10},
                         {11, 20},
                         {20, 20},
                         {21, 50},
                         {51, 100},
                         {999, 1000},
                         {1001, 2000},
                         {4294967295u, 4294967295u}})
        EXPECT_EQ(RoundTripChart::NiceScale(c.highest), c.scale) << c.highest;
}

// Newest at the right, one column each: a reply as high as its share of the scale, a time-out
// red to the top; only the exchanges that fit count for the scale.
TEST(RoundTripChart, DrawsTheRecentExchangesAgainstTheirOwnScale) {
    RoundTripChart chart;
    chart.resize(20, 51);  // ten columns; the bottom row is the base line
    EXPECT_TRUE(chart.findChildren<QTimer*>().isEmpty());
    chart.Add(ExchangeOutcome::Answer, 500);  // falls off the left edge below
    for (int i = 0; i < 8; ++i) chart.Add(ExchangeOutcome::Answer, 10);
    chart.Add(ExchangeOutcome::Answer, 20);
    chart.Add(ExchangeOutcome::TimeOut, 1000);
    EXPECT_EQ(chart.ShownCount(), 10u);
    EXPECT_EQ(chart.ScaleMs(), 20u);

    const QImage image = chart.grab().toImage();
    auto colourAt = [&](int column, int fromBottom) {
        return image.pixelColor(column * RoundTripChart::ColumnWidth, 49 - fromBottom);
    };
    EXPECT_EQ(colourAt(9, 49), QColor(255, 48, 48)) << "a time-out reaches the top";
    EXPECT_EQ(colourAt(8, 49), QColor(0, 255, 0)) << "the highest reply fills the scale";
    EXPECT_EQ(colourAt(7, 20), QColor(0, 255, 0)) << "half the scale";
    EXPECT_EQ(colourAt(7, 30), QColor(Qt::black));

    chart.Add(ExchangeOutcome::BadCheckSum, 10);
    chart.Clear();
    EXPECT_EQ(chart.ShownCount(), 0u);
    for (std::size_t i = 0; i < RoundTripChart::KeptExchanges + 5; ++i)
        chart.Add(ExchangeOutcome::Answer, 1);
    EXPECT_EQ(chart.Exchanges().size(), RoundTripChart::KeptExchanges);
}

}  // namespace
