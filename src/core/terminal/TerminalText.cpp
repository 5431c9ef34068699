/*
 * Builds the pieces of terminal lines: stamps in fixed columns, and raw bytes as masked,
 * hexadecimal or escaped text. The TimeOfDay overloads format the time and pass it with the
 * standard widths to the string overloads, which do the padding.
 */
#include "terminal/TerminalText.h"

#include <cstdio>

#include "protocol/Hex.h"
#include "terminal/CommandLength.h"

namespace {

void PadTo(std::string& text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

std::string TimeOfDayText(TimeOfDay time) {
    return std::to_string(time.hour) + ":" + std::to_string(time.minute) + ":" +
           std::to_string(time.second);
}

std::string SendStampText(TimeOfDay time) {
    return SendStampText(TimeOfDayText(time), StampWidth);
}

std::string ReplyStampText(TimeOfDay time, std::uint32_t elapsedMs) {
    // The longest time of day has 8 characters (23:59:59), so width 9 leaves a blank before the
    // round trip.
    return ReplyStampText(TimeOfDayText(time), ReplyTimeWidth, elapsedMs, StampWidth);
}

std::string SendStampText(const std::string& time, std::size_t stampWidth) {
    std::string text = time;
    PadTo(text, stampWidth);
    return text + "-->";
}

std::string ReplyStampText(const std::string& time, std::size_t timeWidth, std::uint32_t elapsedMs,
                           std::size_t stampWidth) {
    // For 14:7:9 and 47 ms, the time padded to 9 and "47ms " make 14 characters, and 3 blanks
    // reach 17. A round trip of six digits passes 17 and moves the arrow right.
    std::string text = time;
    PadTo(text, timeWidth);
    text += std::to_string(elapsedMs) + "ms ";
    PadTo(text, stampWidth);
    return text + "-->";
}

std::string NoticeText(TimeOfDay time, const std::string& text) {
    std::string line = TimeOfDayText(time);
    PadTo(line, StampWidth);
    return line + text;
}

std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126) c = '.';
    }
    return shown;
}

std::string HexBytes(const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += HexText(static_cast<unsigned char>(c), 2);
    }
    return hex;
}

std::string EscapedText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a typed \x41 cannot be mistaken for an escaped byte.
        if (byte < 32 || byte > 126 || c == '\\')
            escaped += "\\x" + HexText(byte, 2);
        else
            escaped += c;
    }
    return escaped;
}

std::string DateTimeText(const TimeOfDay& time) {
    char text[40];
    // Leading zeros give 23 characters for a four-digit year, within the 40 of the buffer;
    // snprintf would cut anything longer.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, time.millisecond);
    return text;
}

std::string CommandTooLongText() {
    return "A command has at most " + std::to_string(MaxCommandLength) + " characters.";
}
