/*
 * Splits the bytes heard on the line into frames and noise, then decides from them how a request
 * ended. JudgeReply hands the bytes to TakeApart and goes through the frames in the order they
 * came; the first that names the asked address settles the outcome. If there is none, the outcome
 * keeps its default, TimeOut.
 */
#include "watch/WatchJudge.h"

#include "protocol/Frame.h"
#include "protocol/Hex.h"

namespace {

bool IsLead(char c) { return c == '!' || c == '?'; }

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Each byte ends up either in a frame, its CR included, or in noiseBytes. "x!03!034872" and a CR
// give one frame for address 3 and 4 noise bytes: the x, and the "!03" cut short by the second
// lead.
HeardBytes TakeApart(const std::string& bytes) {
    HeardBytes heard;
    std::size_t start = std::string::npos;  // the lead of the frame being read
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (IsLead(c)) {
            if (start != std::string::npos) heard.noiseBytes += i - start;
            start = i;
        } else if (c == CR) {
            if (start == std::string::npos) {
                ++heard.noiseBytes;
                continue;
            }
            std::string text = bytes.substr(start, i - start);
            if (text.size() >= 3 && IsUpperHexDigit(text[1]) && IsUpperHexDigit(text[2]))
                heard.frames.push_back({static_cast<std::uint8_t>(*ParseHex(text.substr(1, 2))),
                                        std::move(text)});
            else
                heard.noiseBytes += text.size() + 1;
            start = std::string::npos;
        } else if (start == std::string::npos) {
            ++heard.noiseBytes;
        }
    }
    if (start != std::string::npos) heard.noiseBytes += bytes.size() - start;
    return heard;
}

WatchVerdict JudgeReply(const std::string& received, const WatchedModule& asked) {
    HeardBytes heard = TakeApart(received);
    WatchVerdict verdict;
    verdict.noiseBytes = heard.noiseBytes;
    bool answered = false;
    for (HeardFrame& frame : heard.frames) {
        // With module 3 asked, a frame of module 5 goes to the others, and so does a second frame
        // of module 3, even if the first had a bad checksum.
        if (frame.address != asked.address || answered) {
            verdict.otherAddresses.push_back(frame.address);
            continue;
        }
        answered = true;
        std::string body = frame.text;
        verdict.answer = std::move(frame.text);
        if (asked.checkSum) {
            // The lead, the address and the two checksum digits at the least.
            const std::string checked = body.size() >= 5 ? ParseReply(body + CR, true) : std::string();
            if (checked.empty()) {
                verdict.outcome = WatchOutcome::BadCheckSum;
                continue;
            }
            body = checked;
        }
        // For the name "4872", "!034872" is an answer; "?03" is a wrong name because of its lead.
        verdict.outcome = body[0] == '!' && body.substr(3) == asked.name ? WatchOutcome::Answered
                                                                          : WatchOutcome::WrongName;
    }
    return verdict;
}

std::string WatchOutcomeText(WatchOutcome outcome) {
    switch (outcome) {
        case WatchOutcome::Answered: return "answer";
        case WatchOutcome::TimeOut: return "time-out";
        case WatchOutcome::BadCheckSum: return "bad checksum";
        case WatchOutcome::WrongName: return "wrong name";
        case WatchOutcome::Lost: return "disconnected";
    }
    return {};
}
