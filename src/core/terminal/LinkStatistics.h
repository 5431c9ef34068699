#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "terminal/TerminalLine.h"

// Round trips in whole milliseconds, for their order statistics while they come in: adding
// one and asking for any rank each take about 17 steps however many there are, and the
// memory stays fixed (a count per millisecond up to a minute, and a count per distinct value
// above that, which a real link seldom gives).
class RoundTripDistribution {
public:
    RoundTripDistribution();

    void Add(std::uint32_t ms);
    void Clear();
    std::uint64_t Count() const { return count_; }
    // 0 while there are none.
    std::uint32_t Min() const { return count_ ? min_ : 0; }
    std::uint32_t Max() const { return count_ ? max_ : 0; }
    // The nearest-rank percentile: the smallest value that at least `percent` % of the values do
    // not exceed, i.e. the ceil(percent/100 * n)-th smallest (at least the first). The median is
    // Percentile(50): the lower of the two middle values when n is even. 0 while there are none.
    std::uint32_t Percentile(unsigned percent) const;

    // Values below this are counted in the tree, the others one by one in a map.
    static constexpr std::uint32_t TreeRange = 65536;

private:
    std::uint32_t Smallest(std::uint64_t rank) const;  // rank from 1

    // A Fenwick tree of the counts per millisecond: prefix sums and rank searches in log steps.
    std::vector<std::uint32_t> tree_;
    std::map<std::uint32_t, std::uint64_t> above_;
    std::uint64_t count_ = 0, inTree_ = 0;
    std::uint32_t min_ = 0, max_ = 0;
};

// How the link did over the exchanges of a session: every command sent counts once, and ends
// in exactly one of answered, bad checksum, noise (bytes but no frame), late or stray (frames,
// each of another address), time-out, interrupted (the program was stopped while it was out),
// or cut off by a lost port (noise is also a reply that never went quiet); so once no command is out, sent = answered + bad checksums +
// noise + late + time-outs + interrupted + the commands cut off. A command the port did not
// take is not sent, and counts as not sent.
// Disconnections count the losses of the port, whether or not a command was out. The round
// trips are those of the replies (answers and bad checksums), not of time-outs.
// Besides the exchanges, everything heard that was no answer is counted: the frames that were
// late or stray (beside an answer, or while no command was out) and the bytes outside every
// frame.
struct LinkCounts {
    std::uint64_t sent = 0, answered = 0, badCheckSums = 0, noise = 0, late = 0, timeOuts = 0,
                  disconnections = 0;
    std::uint64_t notSent = 0, interrupted = 0;
    std::uint64_t strayFrames = 0, noiseBytes = 0;
};

class LinkStatistics {
public:
    void CommandSent() { ++counts_.sent; }
    void ExchangeEnded(ExchangeOutcome outcome, std::uint32_t roundTripMs);
    void PortLost() { ++counts_.disconnections; }
    void Heard(std::uint64_t strayFrames, std::uint64_t noiseBytes) {
        counts_.strayFrames += strayFrames;
        counts_.noiseBytes += noiseBytes;
    }
    void Clear();

    const LinkCounts& Counts() const { return counts_; }
    const RoundTripDistribution& RoundTrips() const { return roundTrips_; }

private:
    LinkCounts counts_;
    RoundTripDistribution roundTrips_;
};

// The figures as text, the window's and the command line's summary:
//   sent 12, answered 9, bad or missing checksums 1, noise 0, late or stray 0, time-outs 2,
//   disconnections 0
//   round trip min 3 ms, median 5 ms, 95th percentile 12 ms, max 40 ms
// (the first is one line, wrapped here; the last says "round trip: no replies" while there are
// none; ", not sent N" and ", interrupted N" end the first when there were such commands; when
// anything that was no answer was heard, a line between them says
//   heard besides answers: 3 late or stray replies, 17 noise bytes).
std::string StatisticsText(const LinkStatistics& statistics);
