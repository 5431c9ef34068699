/*
 * Wraps command texts into frames and unwraps replies. Both directions share one checksum
 * calculation: a reply is checked by computing the sum afresh over its payload and comparing the
 * digits as text. Whatever follows the first CR is ignored.
 */
#include "protocol/Frame.h"

#include "protocol/Hex.h"

namespace {

struct SplitBody {
    std::string payload;
    std::string givenCheckSum;
};

// All but the last two characters, and those two; a body shorter than two is all checksum.
SplitBody SplitCheckSum(const std::string& body) {
    // The computed checksum has two digits, so a body this short cannot match and counts as a
    // failed checksum.
    if (body.size() < 2) return {std::string(), body};
    return {body.substr(0, body.size() - 2), body.substr(body.size() - 2)};
}

}  // namespace

std::string CheckSumText(const std::string& Text) {
    unsigned sum = 0;
    // For "$01M" the bytes add up to 36 + 48 + 49 + 77 = 210, which gives "D2".
    for (unsigned char byte : Text) sum = (sum + byte) & 0xFFu;
    return HexText(sum, 2);
}

std::string BuildFrame(const std::string& Command, bool WithCheckSum) {
    std::string frame = Command;
    if (WithCheckSum) frame += CheckSumText(Command);
    frame += CR;
    return frame;
}

std::string ParseReply(const std::string& Received, bool WithCheckSum) {
    std::size_t end = Received.find(CR);
    if (end == std::string::npos) return {};
    std::string body = Received.substr(0, end);
    if (!WithCheckSum) return body;
    SplitBody split = SplitCheckSum(body);
    return CheckSumText(split.payload) == split.givenCheckSum ? split.payload : std::string();
}

std::string ParseReplyForDisplay(const std::string& Received, bool WithCheckSum) {
    std::size_t end = Received.find(CR);
    if (end == std::string::npos) return Received;
    std::string body = Received.substr(0, end);
    if (!WithCheckSum) return body;
    SplitBody split = SplitCheckSum(body);
    return CheckSumText(split.payload) == split.givenCheckSum ? split.payload : body;
}
