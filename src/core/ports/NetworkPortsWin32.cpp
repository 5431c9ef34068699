// Windows keeps its port names in the registry, not in a port map directory; network ports have
// no place there yet, so they cannot be kept under a COM name on Windows.
#include "ports/NetworkPorts.h"

std::optional<std::string> RememberNetworkPort(const std::string& networkName, std::string& error) {
    error = networkName + ": network ports are not kept under COM names on Windows yet";
    return std::nullopt;
}

bool ForgetNetworkPort(const std::string&) {
    return false;
}
