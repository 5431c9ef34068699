#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte strings as the simulator shows and reads them. One escape form serves the wire log, the
// state file and the values a user types: "\xHH" for any byte, "\\" for a backslash.

// Every byte outside "!".."~" and the backslash as \xHH, so the result holds no blank, comma
// or control character and can be split on them.
std::string EscapeBytes(std::string_view bytes);

// Undoes EscapeBytes and also accepts printable bytes written as they are. Empty on a broken
// escape (a backslash not followed by "\" or "x" and two hexadecimal digits, either case).
std::optional<std::string> UnescapeBytes(std::string_view text);

// A decimal number in [minimum, maximum] with nothing else around it.
std::optional<long> ParseDecimal(std::string_view text, long minimum, long maximum);

// Exactly `digits` upper-case hexadecimal digits, as modules read them.
std::optional<unsigned> ParseUpperHex(std::string_view text, std::size_t digits);

// value as `digits` upper-case hexadecimal digits with leading zeros.
std::string UpperHex(unsigned value, std::size_t digits);
