#include "terminal/TerminalText.h"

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
    return ReplyStampText(TimeOfDayText(time), ReplyTimeWidth, elapsedMs, StampWidth);
}

std::string SendStampText(const std::string& time, std::size_t stampWidth) {
    std::string text = time;
    PadTo(text, stampWidth);
    return text + "-->";
}

std::string ReplyStampText(const std::string& time, std::size_t timeWidth, std::uint32_t elapsedMs,
                           std::size_t stampWidth) {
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
