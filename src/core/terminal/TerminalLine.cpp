#include "terminal/TerminalLine.h"

#include "protocol/Frame.h"
#include "terminal/TerminalText.h"

ExchangeOutcome ReplyOutcome(const std::string& received, bool withCheckSum) {
    if (!withCheckSum) return ExchangeOutcome::Answer;
    const std::size_t end = received.find(CR);
    if (end == std::string::npos || end < 2) return ExchangeOutcome::BadCheckSum;
    const std::string payload = received.substr(0, end - 2);
    return received.compare(end - 2, 2, CheckSumText(payload)) == 0 ? ExchangeOutcome::Answer
                                                                    : ExchangeOutcome::BadCheckSum;
}

std::string ShownText(const TerminalLine& line, bool hex) {
    switch (line.kind) {
        case TerminalLine::Kind::Sent:
            return SendStampText(line.time) + (hex ? HexBytes(line.bytes) : Printable(line.text));
        case TerminalLine::Kind::Reply:
            return ReplyStampText(line.time, line.roundTripMs) +
                   (hex && !line.bytes.empty() ? HexBytes(line.bytes) : Printable(line.text));
        case TerminalLine::Kind::Notice:
            break;
    }
    return Printable(NoticeText(line.time, line.text));
}
