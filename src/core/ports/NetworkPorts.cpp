/*
 * Keeps network ports in the port map as symbolic links whose target is the network name itself.
 * Remembering reuses a link with the same usual name before it claims a free COM name. Forgetting
 * removes a link only if its target is a network name.
 */
#include "ports/NetworkPorts.h"

#include <system_error>

#include "platform/NetworkPortName.h"
#include "ports/PortMapDirectory.h"

namespace fs = std::filesystem;

std::optional<std::string> RememberNetworkPort(const std::string& networkName, std::string& error) {
    error.clear();
    const auto usual = UsualNetworkPortName(networkName);
    if (!usual) {
        error = networkName + ": not a network port (rfc2217://HOST:PORT or tcp://HOST:PORT)";
        return std::nullopt;
    }
    const fs::path directory = PortMapDirectory();
    if (!EnsurePortMapDirectory(directory, error)) return std::nullopt;
    std::error_code failure;
    for (const auto& item : fs::directory_iterator(directory, failure)) {
        const std::string name = item.path().filename().string();
        if (ComNumberOf(name) < 0 || !item.is_symlink(failure)) continue;
        // `usual` holds a value here, so a target with no usual form cannot match.
        if (UsualNetworkPortName(fs::read_symlink(item.path(), failure).string()) == usual)
            return name;
    }
    // Another program may take the free name between the look and the link: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string name = FreeComName(directory);
        if (RegisterPort(directory, name, *usual, error)) return name;
    }
    return std::nullopt;
}

bool ForgetNetworkPort(const std::string& comName) {
    const auto name = NormalComName(comName);
    if (!name) return false;
    const fs::path entry = PortMapDirectory() / *name;
    std::error_code failure;
    // The link itself is examined, since its target names no file to follow.
    if (!fs::is_symlink(fs::symlink_status(entry, failure))) return false;
    const std::string target = fs::read_symlink(entry, failure).string();
    if (failure || !IsNetworkPortName(target)) return false;
    // The target just read is handed on, so an entry pointed elsewhere meanwhile is kept.
    return UnregisterPort(PortMapDirectory(), *name, target);
}
