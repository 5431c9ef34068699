/*
 * Converts between raw bytes and printable text, and parses numbers strictly. The parsers return
 * nullopt rather than a partial result when any character does not fit. HexValue and kUpperDigits
 * are the shared digit tables for the two directions.
 */
#include "Text.h"

#include <charconv>

namespace {

const char kUpperDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        // The loop variable is unsigned so that bytes from 0x80 up compare as large values and
        // index the digit table correctly: 0xE9 becomes \xE9.
        if (byte > ' ' && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += kUpperDigits[byte >> 4];
            text += kUpperDigits[byte & 0x0F];
        }
    }
    return text;
}

std::optional<std::string> UnescapeBytes(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
            continue;
        }
        // An escape needs three characters after the backslash: "\x4" has size 3, so i + 3 reaches
        // the end and it is refused.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        int high = HexValue(text[i + 2]);
        int low = HexValue(text[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return bytes;
}

std::optional<long> ParseDecimal(std::string_view text, long minimum, long maximum) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12a" parses as 12 and only the end check
    // refuses it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

std::optional<unsigned> ParseUpperHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // HexValue takes lower case too, so the case is checked before it is called.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(HexValue(c));
    }
    return value;
}

std::string UpperHex(unsigned value, std::size_t digits) {
    std::string text(digits, '0');
    // Fills from the right and drops higher digits that do not fit: 0x1A3 in two digits gives
    // "A3".
    for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kUpperDigits[value & 0x0F];
    return text;
}
