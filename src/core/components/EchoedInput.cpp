#include "components/EchoedInput.h"

#include <cstdint>

namespace {

// The length of the UTF-8 character that starts at `at`, and its code point; 0 when the bytes
// there are not one (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a value beyond U+10FFFF).
std::size_t Utf8Character(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < least[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void AppendEscaped(std::string& out, unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

}  // namespace

std::string EchoedInput(std::string_view input) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < input.size();) {
        if (characters == EchoedInputLength) {
            out += "...";
            break;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = Utf8Character(input, at, codePoint);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(input[at]);
            if (byte < 0xA0)
                AppendEscaped(out, byte);
            else
                out += input[at];
            ++at;
        } else {
            // C0, DEL and C1 (U+0080 to U+009F, which some terminals obey as ESC sequences).
            const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
            if (control)
                AppendEscaped(out, codePoint);
            else
                out.append(input.substr(at, length));
            at += length;
        }
        ++characters;
    }
    return out;
}
