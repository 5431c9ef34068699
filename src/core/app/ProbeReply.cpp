#include "app/ProbeReply.h"

#include <algorithm>
#include <optional>

#include "protocol/Frame.h"
#include "protocol/Hex.h"

namespace {

// "!" + two address digits + the four-character module name.
constexpr std::size_t kNameReplyLength = 7;
constexpr std::size_t kReplyStartLength = 3;
// The name reply with its checksum: a reply start followed by more bytes than that before the
// CR is noise that happens to hold one, as a flood does now and then.
constexpr std::size_t kLongestNameReply = kNameReplyLength + 2;

// One piece of the received bytes up to a CR (or the rest after the last CR).
struct THeardFrame {
    int Address = -1;          // the address its reply names; -1: no reply start in it
    std::string Reply;         // from the reply start to the CR, without the CR
    bool NoiseBefore = false;  // bytes before the reply start
    bool Complete = false;     // ended by a CR
};

std::optional<std::size_t> ReplyStart(const std::string& piece) {
    for (std::size_t i = 0; i + kReplyStartLength <= piece.size(); ++i) {
        if (piece[i] != '!' && piece[i] != '?') continue;
        if (ParseHex(std::string_view(piece).substr(i + 1, 2))) return i;
    }
    return std::nullopt;
}

std::vector<THeardFrame> SplitFrames(const std::string& received) {
    std::vector<THeardFrame> frames;
    std::size_t begin = 0;
    while (begin < received.size()) {
        const std::size_t end = received.find(CR, begin);
        THeardFrame frame;
        frame.Complete = end != std::string::npos;
        const std::string piece =
            received.substr(begin, frame.Complete ? end - begin : std::string::npos);
        if (const auto start = ReplyStart(piece)) {
            frame.Address =
                static_cast<int>(*ParseHex(std::string_view(piece).substr(*start + 1, 2)));
            frame.Reply = piece.substr(*start);
            frame.NoiseBefore = *start > 0;
        }
        frames.push_back(frame);
        begin = frame.Complete ? end + 1 : received.size();
    }
    return frames;
}

// The module name when the frame is a complete name reply to a probe with `checkSum`.
std::optional<std::string> NameFor(const THeardFrame& frame, bool checkSum) {
    if (!frame.Complete) return std::nullopt;
    const std::string reply = ParseReply(frame.Reply + CR, checkSum);
    if (reply.size() != kNameReplyLength || reply[0] != '!') return std::nullopt;
    return reply.substr(3, 4);
}

// The probes a frame from another address may have answered: the one whose checksum use its
// name reply fits, or both where it fits neither (a refusal, a fragment).
void AddProbesAnswered(const THeardFrame& frame, std::vector<TProbe>& probes) {
    const bool plain = NameFor(frame, false).has_value();
    const bool checked = NameFor(frame, true).has_value();
    if (plain || !checked) probes.push_back({frame.Address, false});
    if (checked || !plain) probes.push_back({frame.Address, true});
}

template <typename T>
void SortUnique(std::vector<T>& items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

TProbeVerdict JudgeProbeReply(const TProbe& probe, const std::string& received,
                              TProbeReading reading, const TProbe* previous) {
    TProbeVerdict verdict;
    std::optional<std::string> name;
    bool unclean = false;
    bool unattributed = false;
    for (const THeardFrame& frame : SplitFrames(received)) {
        if (frame.Address < 0 || frame.NoiseBefore || !frame.Complete) {
            unclean = true;
            unattributed = unattributed || frame.Address < 0 || frame.NoiseBefore;
        }
        if (frame.Address < 0) continue;
        if ((frame.Address != probe.Address || frame.Reply[0] == '!') &&
            frame.Reply.size() <= kLongestNameReply)
            verdict.Heard.push_back(frame.Address);
        if (frame.Address != probe.Address) {
            // A late or stray answer: no module at the probed address, and its own probe is
            // asked again.
            unclean = true;
            AddProbesAnswered(frame, verdict.Recheck);
            continue;
        }
        if (const auto fits = NameFor(frame, probe.CheckSum)) {
            if (!name) name = fits;
        } else if (frame.Reply[0] == '!') {
            // From the probed address, but no answer to this probe: the late answer of its
            // other probe, or a spoilt one.
            unclean = true;
            if (NameFor(frame, !probe.CheckSum))
                verdict.Recheck.push_back({probe.Address, !probe.CheckSum});
        }
        // A refusal ("?" and the address) from the probed address is a module there that does
        // not take this probe: nothing to list, nothing wrong.
    }
    if (reading == TProbeReading::Careful) {
        if (name) verdict.Name = *name;
        std::erase(verdict.Recheck, probe);
    } else if (!unclean) {
        if (name) verdict.Name = *name;
    } else {
        verdict.Recheck.push_back(probe);
        if (unattributed && previous) verdict.Recheck.push_back(*previous);
    }
    SortUnique(verdict.Recheck);
    SortUnique(verdict.Heard);
    return verdict;
}
