#pragma once

#include <cstddef>
#include <string>

// The longest command line that the terminal and the command line's send take, as typed; its
// checksum and CR come on top. The longest command the modules know is 36 characters (the
// device identification write: "$", the address, "6" and 32 characters), so every real
// command fits with room to spare. With its checksum and CR the longest line fills the
// smallest output queue the port can be given (128 bytes) and no more, so a frame always goes
// to the driver whole in one write, within the write's time limit, at any queue size. Anything
// longer is a paste gone wrong, not a command.
inline constexpr std::size_t MaxCommandLength = 125;

// What the user is told of a line that is too long.
std::string CommandTooLongText();
