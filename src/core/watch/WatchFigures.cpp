/*
 * Keeps the tally of one module and words it as text. Ended books the outcome of a request under
 * one counter, and adds to the round trips and the recent list; FailurePercent and FiguresText
 * only read what it has gathered. The request must already be counted in sent when Ended is
 * called, since Out() subtracts the outcomes from sent without a sign and would wrap.
 */
#include "watch/WatchFigures.h"

#include "protocol/Hex.h"
#include "terminal/TerminalText.h"

double ModuleFigures::FailurePercent() const {
    // The request still out is left aside: with 120 sent, 118 answered and 1 timed out, 119 have
    // ended and the result is 100 * 1 / 119, about 0.84.
    const std::uint64_t ended = sent - Out();
    return ended == 0 ? 0.0 : 100.0 * static_cast<double>(Failures()) / static_cast<double>(ended);
}

void ModuleFigures::Ended(WatchOutcome outcome, std::uint32_t roundTripMs, const TimeOfDay& when) {
    switch (outcome) {
        case WatchOutcome::Answered:
            ++answered;
            lastAnswer = when;
            break;
        case WatchOutcome::TimeOut: ++timeOuts; break;
        case WatchOutcome::BadCheckSum: ++badCheckSums; break;
        case WatchOutcome::WrongName: ++wrongNames; break;
        case WatchOutcome::Lost: ++cutOff; break;
    }
    // A time-out or a lost port brought no reply to measure, so its time stays out of the
    // distribution, though the recent list below still takes it.
    const bool replied = outcome == WatchOutcome::Answered || outcome == WatchOutcome::BadCheckSum ||
                         outcome == WatchOutcome::WrongName;
    if (replied) roundTrips.Add(roundTripMs);
    recent.push_back({outcome, roundTripMs});
    if (recent.size() > KeptRecent) recent.pop_front();
}

std::string ModuleLabel(const WatchedModule& module) {
    std::string decimal = std::to_string(module.address);
    // An address has at most three digits, so the subtraction cannot wrap.
    decimal.insert(0, 3 - decimal.size(), ' ');
    return decimal + "  " + HexText(module.address, 2) + "H";
}

std::string FiguresText(const WatchedModule& module, const ModuleFigures& f) {
    std::string text = ModuleLabel(module) + "  " + Printable(module.name) +
                       (module.checkSum ? "  checksum" : "") + "  answered " +
                       std::to_string(f.answered) + " of " + std::to_string(f.sent) +
                       ", time-outs " + std::to_string(f.timeOuts) +
                       ", bad or missing checksums " + std::to_string(f.badCheckSums) +
                       ", wrong names " + std::to_string(f.wrongNames) + ", late or stray " +
                       std::to_string(f.lateOrStray) + ", noise " + std::to_string(f.noiseBytes) +
                       " bytes";
    if (f.cutOff) text += ", cut off by the port " + std::to_string(f.cutOff);
    const RoundTripDistribution& r = f.roundTrips;
    // Minimum, maximum and percentiles are asked for only once there is a round trip.
    if (r.Count() == 0)
        text += "; round trip: no replies";
    else
        text += "; round trip min " + std::to_string(r.Min()) + " ms, median " +
                std::to_string(r.Percentile(50)) + " ms, 95th percentile " +
                std::to_string(r.Percentile(95)) + " ms, max " + std::to_string(r.Max()) + " ms";
    text += "; last answer " + (f.lastAnswer ? DateTimeText(*f.lastAnswer) : std::string("never"));
    return text;
}
