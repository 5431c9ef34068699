#pragma once

#include <optional>
#include <string>

// When nobody answers on a port that reaches its bus through a serial server, the first cause
// to look at is the server's side, which no wire at this end shows: the device it serves on
// that port and, on a raw port, the baud rate it keeps. Nothing for a local port. `devicePath`
// is what the port opened (TComDrvA::DevicePath). The text is one cause of a list, lower case,
// without a full stop.
std::optional<std::string> ServerSideCause(const std::string& devicePath);
