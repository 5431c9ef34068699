#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Hexadecimal on the line is upper case only: a module that answers "0a" has not answered "0A".

// The value of a text of upper-case hexadecimal digits; nothing when a character is anything
// else (a lower-case digit too) or when the value does not fit 32 bits. Leading zeros are free,
// and the empty text is 0.
std::optional<std::uint32_t> ParseHex(std::string_view text);

// Value as exactly `digits` upper-case hexadecimal digits, most significant first, with leading
// zeros; higher digits of the value that do not fit are dropped.
std::string HexText(std::uint32_t value, std::size_t digits);
