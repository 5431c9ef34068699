#pragma once

#include <cstdint>
#include <string>

#include "platform/TimeOfDay.h"

// The texts of the terminal's log lines, apart from the window so that they can be checked for
// any time of day and any round-trip time.

// Width of the time column that precedes "-->" on every line.
inline constexpr std::size_t StampWidth = 17;
// Width of the time of day on a reply line, before the round-trip time.
inline constexpr std::size_t ReplyTimeWidth = 9;

// Hour ":" minute ":" second, each in decimal without leading zeros ("14:7:9").
std::string TimeOfDayText(TimeOfDay time);

// The prefix of a sent line: the time of day padded with blanks to StampWidth, then "-->".
std::string SendStampText(TimeOfDay time);

// The prefix of a reply line: the time of day padded to ReplyTimeWidth, the round-trip time
// and "ms ", padded to StampWidth, then "-->". Pieces that are already longer get no blanks.
std::string ReplyStampText(TimeOfDay time, std::uint32_t elapsedMs);

// The same prefixes for a time text of another form and width (the command line's): the time
// padded to `stampWidth`, then "-->"; and the time padded to `timeWidth`, the round-trip time
// and "ms ", padded to `stampWidth`, then "-->".
std::string SendStampText(const std::string& time, std::size_t stampWidth);
std::string ReplyStampText(const std::string& time, std::size_t timeWidth, std::uint32_t elapsedMs,
                           std::size_t stampWidth);

// A line about the port rather than a command: the time of day padded to StampWidth, then the
// text.
std::string NoticeText(TimeOfDay time, const std::string& text);

// Text with every byte below 32 or above 126 replaced by ".".
std::string Printable(const std::string& text);
