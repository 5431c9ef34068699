#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a user gave (an argument, a field's text, a file's field name) as a message repeats it:
// a control character, which a terminal would obey rather than show (an escape sequence could
// rewrite the screen), becomes "\xHH": C0, DEL and C1, whether as UTF-8 or as a byte of its own
// (0x80-0x9F, which a Latin-1 terminal obeys). Any other byte that is no part of a UTF-8
// character stays, since it is a letter in the 8-bit code pages (a Windows command line's file
// name) and at worst an unknown sign to a UTF-8 terminal. A text longer than EchoedInputLength
// characters is cut there and ends in "...", so that a pasted page does not bury the sentence
// around it.
std::string EchoedInput(std::string_view input);

inline constexpr std::size_t EchoedInputLength = 120;
