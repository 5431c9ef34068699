/*
 * Turns a log line into window text: the stamp for its kind, then its text or its bytes in
 * hexadecimal.
 */
#include "terminal/TerminalLine.h"

#include "terminal/TerminalText.h"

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
    // Standing after the switch, this also gives a kind outside the enum a defined result.
    return Printable(NoticeText(line.time, line.text));
}
