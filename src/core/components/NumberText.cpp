/*
 * Turns typed digits and document doubles into unsigned integers, narrowing a value to 32 bits
 * only after its range check.
 */
#include "components/NumberText.h"

#include <cmath>
#include <limits>

std::optional<std::uint64_t> ReadDecimalDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot wrap; once at the largest value it
        // stays there, while later characters are still checked.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> DecimalFieldValue(const QString& text, std::uint32_t ceiling) {
    // A character outside Latin-1 becomes '?' here, which no number holds.
    const QByteArray bytes = text.toLatin1();
    const auto value = ReadDecimalDigits(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value) return std::nullopt;
    // With ceiling 255, "300" gives 256; a ceiling of 4294967295 would wrap to 0.
    return *value > ceiling ? ceiling + 1 : static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> WholeNumberValue(double value, std::uint32_t low, std::uint32_t high) {
    // NaN fails both comparisons.
    if (!(value >= low && value <= high) || std::floor(value) != value) return std::nullopt;
    // The cast is exact, as only whole values within 32-bit bounds get here.
    return static_cast<std::uint32_t>(value);
}
