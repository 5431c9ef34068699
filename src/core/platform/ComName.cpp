/*
 * Checks, normalises and orders COM port names, all resting on the number, or -1, that ComNumberOf
 * parses.
 */
#include "platform/ComName.h"

int ComNumberOf(const std::string& name) {
    // At most three digits can follow, so number stays below 1000 and cannot overflow.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0) return -1;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number <= 256 ? number : -1;
}

std::optional<std::string> NormalComName(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (ComNumberOf(name) < 0) return std::nullopt;
    return name;
}

bool ComNameBefore(const std::string& a, const std::string& b) {
    // Invalid names give -1 and sort first; COM7 and COM007 tie.
    return ComNumberOf(a) < ComNumberOf(b);
}
