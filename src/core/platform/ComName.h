#pragma once

#include <optional>
#include <string>

// Serial ports are named as Windows names them, COM1 to COM256, on every platform: the
// modules' documentation and the technicians who use them speak of ports that way.

// "COM" followed by 1 to 3 digits with a value of at most 256 (the upper-case form only);
// gives the number, or -1.
int ComNumberOf(const std::string& name);

// The upper-case form of a port name typed in any case ("com4" gives "COM4"), if it is one.
std::optional<std::string> NormalComName(const std::string& text);

// Port names in the order of their numbers (COM2 before COM10); for sorting.
bool ComNameBefore(const std::string& a, const std::string& b);
