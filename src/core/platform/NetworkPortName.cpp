/*
 * Turns the text of a network port name into an address and back again. ParseNetworkPortName does
 * all the checking: it strips the scheme, cuts out the host and hands what is left to PortNumber,
 * and a fault at any stage gives no address. The yes-or-no test and the usual form both go through
 * it. The usual form is then rebuilt from the parsed fields alone, so parsing and writing must
 * agree on the schemes and brackets.
 */
#include "platform/NetworkPortName.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The length test comes first because std::equal takes its end from `prefix` and would read
    // past a shorter text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// 1 to 65535, digits only.
std::optional<std::uint16_t> PortNumber(std::string_view digits) {
    // Five digits reach 99999 at most, so the sum below cannot overflow. "65536" passes here and
    // fails the range test; "00080" is accepted as 80.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<NetworkPortAddress> ParseNetworkPortName(std::string_view text) {
    NetworkPortAddress address;
    if (StartsWithNoCase(text, "rfc2217://")) {
        address.kind = NetworkPortAddress::Kind::Rfc2217;
        text.remove_prefix(10);
    } else if (StartsWithNoCase(text, "tcp://")) {
        address.kind = NetworkPortAddress::Kind::RawTcp;
        text.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    std::string_view host;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        if (host.find(':') == std::string_view::npos ||
            !std::all_of(host.begin(), host.end(), IsIpv6Character))
            return std::nullopt;
        text.remove_prefix(close + 1);
        if (text.empty() || text.front() != ':') return std::nullopt;
        text.remove_prefix(1);
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1:80"
        // leaves ":1:80" as the port.
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        if (!std::all_of(host.begin(), host.end(), IsHostNameCharacter)) return std::nullopt;
        text.remove_prefix(colon + 1);
    }
    // 253 characters is the longest a DNS name can be in text form.
    if (host.empty() || host.size() > 253) return std::nullopt;
    const auto port = PortNumber(text);
    if (!port) return std::nullopt;
    address.host = std::string(host);
    address.port = *port;
    return address;
}

bool IsNetworkPortName(std::string_view text) {
    return ParseNetworkPortName(text).has_value();
}

std::string NetworkServerName(const NetworkPortAddress& address) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string NetworkPortName(const NetworkPortAddress& address) {
    const char* scheme =
        address.kind == NetworkPortAddress::Kind::Rfc2217 ? "rfc2217://" : "tcp://";
    return scheme + NetworkServerName(address);
}

std::optional<std::string> UsualNetworkPortName(std::string_view text) {
    const auto address = ParseNetworkPortName(text);
    if (!address) return std::nullopt;
    return NetworkPortName(*address);
}
