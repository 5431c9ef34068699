#pragma once

#include <cstddef>
#include <memory>

#include "platform/CommDevice.h"

// The most received bytes the device holds for its reader; beyond it the newest are dropped,
// as a driver's full input queue drops them, so that a server that floods cannot take the
// memory.
inline constexpr std::size_t NetworkInputLimit = 65536;

// How long a telnet sub-negotiation may stay open: a server sends one in a piece, so one that
// is still open after this has lost its end, even where it has not yet run past its bound.
inline constexpr unsigned SubnegotiationOpenLimitMs = 2000;

// Look-up, connection and the server's answers to the settings, together.
inline constexpr unsigned DefaultNetworkOpenTimeLimitMs = 5000;

// A serial port on a network server, named "rfc2217://HOST:PORT" or "tcp://HOST:PORT"
// (platform/NetworkPortName.h), on a socket of the thread that creates it (the GUI thread).
// Open starts the name look-up and the connection and returns at once; on an RFC 2217 port the
// opening also agrees on the options and has the server take the line settings, and ends once
// it has answered every one. The whole opening is bounded by `openTimeLimitMs`.
//
// Failures, each with its own text and advice: an unknown host and a refused connection are
// NotFound (the server is not to be had, as an unplugged adapter is not), no answer is Timeout,
// a setting the server answers with another value (or a server without the COM port option) is
// NotSupported, and a connection dropped while open is DeviceLost. A server that breaks the
// telnet protocol past repair (a sub-negotiation without its end) fails the opening, or loses
// the open port, with its own text.
std::unique_ptr<CommDevice> CreateNetworkCommDevice(
    unsigned openTimeLimitMs = DefaultNetworkOpenTimeLimitMs);
