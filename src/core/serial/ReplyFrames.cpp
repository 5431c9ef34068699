#include "serial/ReplyFrames.h"

#include <cctype>

#include "protocol/Frame.h"
#include "protocol/Hex.h"

namespace {

std::optional<unsigned> AddressAfterLead(const std::string& text, std::size_t lead) {
    if (text.size() < lead + 3) return std::nullopt;
    return ParseHex(std::string_view(text).substr(lead + 1, 2));
}

// A frame starts with its lead, so the strict parse gives no empty text for one that matches.
bool CheckSumMatches(const std::string& frame) { return !ParseReply(frame + CR, true).empty(); }

// Whether the frame from `start` to its CR at `end` was whole too soon to answer the command.
// The ticks count whole milliseconds, so a span they give may be up to 1 ms short of the true
// one; and a UART's rate may be some percent fast: the line's time is taken at four fifths.
bool TooSoon(const TReplyTiming& timing, std::size_t start, std::size_t end) {
    if (timing.CharacterMs <= 0) return false;
    for (const TReplyTiming::TSeen& seen : timing.Seen) {
        if (seen.Bytes <= end) continue;
        const double lineMs =
            static_cast<double>(timing.CommandCharacters + (end - start + 1)) * timing.CharacterMs;
        return static_cast<double>(seen.Ms) + 1 < lineMs * 0.8;
    }
    return false;
}

}  // namespace

std::optional<unsigned> CommandAddress(const std::string& command) {
    if (command.empty() || !std::ispunct(static_cast<unsigned char>(command[0])))
        return std::nullopt;
    return AddressAfterLead(command, 0);
}

TReplyFrames JudgeReplyFrames(const std::optional<std::string>& command,
                              const std::string& received, bool checkSum,
                              const TReplyTiming* timing) {
    TReplyFrames judged;
    const std::optional<unsigned> asked = command ? CommandAddress(*command) : std::nullopt;
    bool answered = false;
    std::size_t begin = 0;
    while (begin < received.size()) {
        const std::size_t end = received.find(CR, begin);
        const std::size_t start = received.find_first_of("!?", begin);
        // No frame in what is left, or none before the next CR: noise up to and with that CR.
        if (end == std::string::npos || start == std::string::npos || start > end) {
            const std::size_t stop = end == std::string::npos ? received.size() : end + 1;
            judged.NoiseBytes += stop - begin;
            begin = stop;
            continue;
        }
        judged.NoiseBytes += start - begin;
        const std::string frame = received.substr(start, end - start);
        const std::optional<unsigned> named = AddressAfterLead(frame, 0);
        const bool forCommand = command && (!asked || !named || *asked == *named) &&
                                !(timing && TooSoon(*timing, start, end));
        if (forCommand && !answered) {
            answered = true;
            judged.Answer = frame;
            judged.AnswerAt = start;
            judged.Kind = !checkSum || CheckSumMatches(frame) ? TReplyFrames::TKind::Answer
                                                              : TReplyFrames::TKind::BadCheckSum;
        } else {
            judged.Strays.push_back(frame);
        }
        begin = end + 1;
    }
    if (!answered) {
        judged.Kind = !judged.Strays.empty() ? TReplyFrames::TKind::Late
                      : judged.NoiseBytes    ? TReplyFrames::TKind::Noise
                                             : TReplyFrames::TKind::Nothing;
    }
    return judged;
}
