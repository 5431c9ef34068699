#include "protocol/Hex.h"

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace

std::optional<std::uint32_t> ParseHex(std::string_view text) {
    std::uint32_t value = 0;
    for (char character : text) {
        std::size_t digit = kHexDigits.find(character);
        if (digit == std::string_view::npos) return std::nullopt;
        // A longer text than any field of the protocol must not come back as a wrapped value.
        if (value > (UINT32_MAX >> 4)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string HexText(std::uint32_t value, std::size_t digits) {
    std::string text(digits, '0');
    for (auto position = text.rbegin(); position != text.rend(); ++position) {
        *position = kHexDigits[value & 0x0Fu];
        value >>= 4;
    }
    return text;
}
