#pragma once

#include <optional>
#include <string>

// Network ports ("rfc2217://HOST:PORT", "tcp://HOST:PORT") are kept with the port map under a
// COM name of their own: an entry COM<n> that is a symbolic link whose target is the port's
// name. It is listed beside the local ports and stays until the user removes it.

// The COM name that stands for the network port, made now (the lowest free number) unless an
// entry already names the same server; nullopt with the reason in `error`.
std::optional<std::string> RememberNetworkPort(const std::string& networkName, std::string& error);

// Removes the entry of that COM name when it names a network port; false otherwise.
bool ForgetNetworkPort(const std::string& comName);
