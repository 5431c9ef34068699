#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// The one reader of decimal numbers that users type. A number is one or more ASCII digits and
// nothing else: no blank, no sign, no other script's digits, no invisible character. A value
// too large for 64 bits reads as the largest one, so that "too large" stays "too large".
std::optional<std::uint64_t> ReadDecimalDigits(std::string_view text);

// The value that a decimal entry field shows: nothing when it is empty or holds anything but
// digits; a value above `ceiling` (whatever its number of digits) reads as ceiling + 1, which is
// all that a field that corrects itself to its ceiling needs to know.
std::optional<std::uint32_t> DecimalFieldValue(const QString& text, std::uint32_t ceiling);

// The one reader of numbers in documents, which hold every number as a double (JSON): a whole
// number from low to high. A fraction, infinity, NaN or a value outside the range is nothing;
// it is never converted, since a double beyond the integer's range converts to nothing defined.
std::optional<std::uint32_t> WholeNumberValue(double value, std::uint32_t low, std::uint32_t high);
