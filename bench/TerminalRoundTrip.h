#pragma once

#include <string>
#include <vector>

class SimProcess;
class TComDrvA;

namespace bench {

// Terminal round trips: the milliseconds the terminal shows on each reply line against the
// round trip in the simulator's wire log (first byte of the command received to the last byte
// of the reply handed to the line). The module's reply latency steps through 2..11 ms so that
// replies land at every phase of the millisecond tick.
struct RoundTrips {
    std::vector<double> wire, shown, error, absoluteError;
    // The command's way to the simulator (write to its read) and the reply's way back (last
    // byte handed to the line to the tick that saw it).
    std::vector<double> outbound, inbound;
    std::string failure;  // empty when every command had its reply
};

// Sends $01M `runs` times from a terminal on `port` (which must open as `sim`'s line) and pairs
// what it shows with the wire log, from `logFrom` on (entries of earlier work are skipped).
RoundTrips MeasureTerminalRoundTrips(SimProcess& sim, TComDrvA& port, long runs,
                                     std::size_t logFrom = 0);

}  // namespace bench
