#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a user gave (an argument, a field's text, a file's field name) as a message repeats it:
// a control character, which a terminal would obey rather than show (an escape sequence could
// rewrite the screen), becomes "\xHH", as does a byte that is no part of a UTF-8 character;
// a text longer than EchoedInputLength characters is cut there and ends in "...", so that a
// pasted page does not bury the sentence around it.
std::string EchoedInput(std::string_view input);

inline constexpr std::size_t EchoedInputLength = 120;
