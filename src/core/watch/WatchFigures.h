#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/TimeOfDay.h"
#include "terminal/LinkStatistics.h"
#include "watch/WatchJudge.h"

// How one watched module did. Every request sent ends in exactly one of answered, time-out,
// bad checksum, wrong name or cut off by a lost port, so once none is out,
// sent = answered + timeOuts + badCheckSums + wrongNames + cutOff. Late or stray frames and
// noise are counted on their own: a frame naming this module heard while another was asked
// (or between requests) is a late one of this module; a frame naming an address that is not
// watched, and noise, count for the module that was asked.
struct ModuleFigures {
    std::uint64_t sent = 0, answered = 0, timeOuts = 0, badCheckSums = 0, wrongNames = 0;
    std::uint64_t cutOff = 0, lateOrStray = 0, noiseBytes = 0;
    // Of the answers and of the frames with a bad checksum or a wrong name, as the terminal's.
    RoundTripDistribution roundTrips;
    std::optional<TimeOfDay> lastAnswer;

    struct Recent {
        WatchOutcome outcome;
        std::uint32_t roundTripMs;
    };
    // The most recent exchanges for a chart, the newest last.
    std::deque<Recent> recent;
    static constexpr std::size_t KeptRecent = 1024;

    std::uint64_t Failures() const { return sent - answered - Out(); }
    // 1 while a request is out (sent but not yet ended).
    std::uint64_t Out() const {
        return sent - answered - timeOuts - badCheckSums - wrongNames - cutOff;
    }
    // Failures in percent of the requests that have ended; 0 before any has.
    double FailurePercent() const;

    void Ended(WatchOutcome outcome, std::uint32_t roundTripMs, const TimeOfDay& when);
    void Clear() { *this = ModuleFigures(); }
};

// "AAH" and the decimal address, as the scan's lines start: "  3  03H".
std::string ModuleLabel(const WatchedModule& module);

// One summary line per module, for the command line and the tests:
//   "  3  03H  4872  checksum  answered 118 of 120, time-outs 1, bad or missing checksums 1,
//    wrong names 0, late or stray 0, noise 0 bytes; round trip min 3 ms, median 5 ms,
//    95th percentile 12 ms, max 40 ms; last answer 2027-01-02T09:41:02.123"
std::string FiguresText(const WatchedModule& module, const ModuleFigures& figures);
