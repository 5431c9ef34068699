/*
 * Counts how exchanges end, collects their round trips and formats both as a summary.
 * ExchangeEnded passes the round trip of an answer or a bad checksum to the distribution, which
 * StatisticsText later asks for percentiles. The distribution splits values at TreeRange between a
 * tree and a map, and inTree_ tells a rank search which one to use.
 */
#include "terminal/LinkStatistics.h"

#include <algorithm>
#include <bit>

RoundTripDistribution::RoundTripDistribution() : tree_(TreeRange + 1, 0) {}

void RoundTripDistribution::Add(std::uint32_t ms) {
    // The first value must replace the initial 0, so this runs before count_ goes up.
    min_ = count_ ? std::min(min_, ms) : ms;
    max_ = count_ ? std::max(max_, ms) : ms;
    ++count_;
    if (ms >= TreeRange) {
        ++above_[ms];
        return;
    }
    ++inTree_;
    // Positions start at 1: position 0 has no lowest set bit, and the loop would never advance.
    // Adding that bit climbs to the next node covering the value, so 4 ms goes to positions 5, 6,
    // 8, 16 and on up to 65536.
    for (std::uint32_t i = ms + 1; i <= TreeRange; i += i & (~i + 1)) ++tree_[i];
}

void RoundTripDistribution::Clear() {
    std::fill(tree_.begin(), tree_.end(), 0);
    above_.clear();
    count_ = inTree_ = 0;
    min_ = max_ = 0;
}

std::uint32_t RoundTripDistribution::Percentile(unsigned percent) const {
    if (count_ == 0) return 0;
    percent = std::min(percent, 100u);
    // Adding 99 rounds up: with 4 values, 50 % gives 299 / 100 = rank 2 and 95 % gives 479 / 100 =
    // rank 4.
    const std::uint64_t rank = std::max<std::uint64_t>(1, (count_ * percent + 99) / 100);
    return Smallest(rank);
}

std::uint32_t RoundTripDistribution::Smallest(std::uint64_t rank) const {
    if (rank > inTree_) {
        rank -= inTree_;
        // The map runs in ascending order, so ranks continue here after the tree's values.
        for (const auto& [ms, times] : above_) {
            if (rank <= times) return ms;
            rank -= times;
        }
        return max_;
    }
    // Walk down the tree: the largest position whose prefix count is below the rank; the
    // value sought is the next one.
    std::uint32_t position = 0;
    // For 3, 5, 5, 9 and rank 2, step 4 passes one value (position 4, rank 1), step 2 would pass
    // two and is refused, step 1 passes an empty node, and position 5 gives 5 ms.
    for (std::uint32_t step = std::bit_floor(TreeRange); step != 0; step >>= 1) {
        const std::uint32_t next = position + step;
        if (next <= TreeRange && tree_[next] < rank) {
            position = next;
            rank -= tree_[next];
        }
    }
    return position;  // the tree's position p holds the value p - 1
}

void LinkStatistics::ExchangeEnded(ExchangeOutcome outcome, std::uint32_t roundTripMs) {
    switch (outcome) {
        case ExchangeOutcome::Answer:
            ++counts_.answered;
            roundTrips_.Add(roundTripMs);
            break;
        case ExchangeOutcome::BadCheckSum:
            ++counts_.badCheckSums;
            roundTrips_.Add(roundTripMs);
            break;
        case ExchangeOutcome::TimeOut:
            ++counts_.timeOuts;
            break;
        case ExchangeOutcome::Noise:
            ++counts_.noise;
            break;
        // PortLost counts the loss, so counting it here too would double it.
        case ExchangeOutcome::Disconnected:
            break;
        case ExchangeOutcome::NotSent:
            ++counts_.notSent;
            break;
    }
}

void LinkStatistics::Clear() {
    counts_ = {};
    roundTrips_.Clear();
}

std::string StatisticsText(const LinkStatistics& statistics) {
    const LinkCounts& c = statistics.Counts();
    std::string text =
        "sent " + std::to_string(c.sent) + ", answered " + std::to_string(c.answered) +
        ", bad or missing checksums " + std::to_string(c.badCheckSums) + ", time-outs " +
        std::to_string(c.timeOuts) + (c.noise ? ", noise " + std::to_string(c.noise) : std::string()) +
        ", disconnections " + std::to_string(c.disconnections) +
        (c.notSent ? ", not sent " + std::to_string(c.notSent) : std::string()) + "\n";
    const RoundTripDistribution& r = statistics.RoundTrips();
    if (r.Count() == 0) return text + "round trip: no replies";
    return text + "round trip min " + std::to_string(r.Min()) + " ms, median " +
           std::to_string(r.Percentile(50)) + " ms, 95th percentile " +
           std::to_string(r.Percentile(95)) + " ms, max " + std::to_string(r.Max()) + " ms";
}
