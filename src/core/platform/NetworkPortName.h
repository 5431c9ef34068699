#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A serial port reached over the network: "rfc2217://HOST:PORT" (telnet with the COM port
// control option; the line settings travel to the server) or "tcp://HOST:PORT" (bytes only;
// the line settings are the server's). HOST is a name, an IPv4 address, or an IPv6 address in
// brackets.
struct NetworkPortAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::Rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    bool operator==(const NetworkPortAddress&) const = default;
};

// The address a port name gives, if it is a network port name (the scheme in any case).
std::optional<NetworkPortAddress> ParseNetworkPortName(std::string_view text);
bool IsNetworkPortName(std::string_view text);
// The name in its usual form: the scheme in lower case, an IPv6 address in brackets.
std::string NetworkPortName(const NetworkPortAddress& address);
// The usual form of a text that is a network port name.
std::optional<std::string> UsualNetworkPortName(std::string_view text);
// "HOST:PORT", as messages name the server.
std::string NetworkServerName(const NetworkPortAddress& address);
