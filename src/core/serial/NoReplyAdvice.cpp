/*
 * Parses the device path as a network port name and words the server-side cause by the kind of
 * address found.
 */
#include "serial/NoReplyAdvice.h"

#include "platform/NetworkPortName.h"

std::optional<std::string> ServerSideCause(const std::string& devicePath) {
    const auto address = ParseNetworkPortName(devicePath);
    // A path that does not parse counts as local, with no server to name.
    if (!address) return std::nullopt;
    const std::string server = "the serial server " + NetworkServerName(*address) + ": ";
    if (address->kind == NetworkPortAddress::Kind::RawTcp)
        return server + "on a tcp:// port the baud rate is the server's own, not the one chosen here, "
                        "and the device it serves there may not be the bus";
    return server + "the device it serves on that port may not be the bus (see its configuration)";
}
