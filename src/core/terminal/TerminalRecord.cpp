/*
 * Feeds each line to the statistics first and then to the log, so a log failure, whose reason is
 * returned, costs no count.
 */
#include "terminal/TerminalRecord.h"

std::optional<std::string> TerminalRecord::Add(const TerminalLine& line) {
    switch (line.kind) {
        case TerminalLine::Kind::Sent:
            // The not-sent count comes from a reply line with that outcome, through ExchangeEnded.
            if (line.outcome != ExchangeOutcome::NotSent) statistics_.CommandSent();
            break;
        case TerminalLine::Kind::Reply:
            statistics_.ExchangeEnded(line.outcome, line.roundTripMs);
            break;
        case TerminalLine::Kind::Notice:
            break;
    }
    statistics_.Heard(line.strayFrames, line.noiseBytes);
    return log_.Add(line);
}
