#pragma once

#include <cstdint>
#include <vector>

// The waits and the order of a bus search, as plain arithmetic.

// How the first pass over the range waits for each probe.
enum class TSearchMode {
    // Each probe waits the port's whole reply time-out (80 ms at 9600 bit/s by default).
    Standard,
    // Each probe waits only QuickReplyWait; slower modules are caught by the second pass.
    Quick,
};

// What a module normally needs to start its answer, at `baud`: the time of 2 characters
// (10 bits each) for the module to take the command in and turn the line round, and 10 ms
// for the adapter between the line and the program (a USB adapter in its low-latency mode,
// which the program asks for, hands bytes on within a millisecond or two) and the program's
// own reaction. 13 ms at 9600 bit/s, 27 ms at 1200, 11 ms at 115200.
std::uint32_t QuickReplyWait(std::uint32_t baud);

// The reply time-out of a second-pass probe of a module whose answer took `lateMs` from its
// probe: that time and a quarter more, plus 20 ms, never below twice `replyTimeOut` (the probe
// is alone on a quiet line and can afford it) and never above CarefulWaitLimit.
constexpr std::uint32_t CarefulWaitLimit = 10000;
std::uint32_t CarefulReplyWait(std::uint32_t lateMs, std::uint32_t replyTimeOut);

// How long the quick first pass listens after its last probe, for the late answers of the last
// probes: as long as the standard pass would have waited longer over the whole range
// (`probes` probes), at least the reply time-out, at most LatePauseLimit.
constexpr std::uint32_t LatePauseLimit = 2000;
std::uint32_t QuickLatePause(int probes, std::uint32_t replyTimeOut, std::uint32_t quickWait);

// The rates to search, in the order they are searched: `chosen` first (the port's own rate,
// where it is asked for), then the others of `wanted` in the order of `offered` (the port
// setup's list). Other rates of `wanted` that are not offered, and rates given twice, are
// left out.
std::vector<std::uint32_t> RatePlan(std::uint32_t chosen, const std::vector<std::uint32_t>& wanted,
                                    const std::vector<std::uint32_t>& offered);
