#pragma once

#include <optional>

// The bit rate a program has set on the slave side of the pseudo-terminal whose master is
// `masterFd`: Linux answers a master's termios requests with its slave's settings. Nothing when
// the request fails.
std::optional<long> LineSpeed(int masterFd);
