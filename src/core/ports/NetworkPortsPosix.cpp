// On Linux the network ports are kept in the port map directory, beside the local ports'
// entries: a link COM<n> whose target is the network port's name. A link is made or refused
// in one step, so two programs never keep two ports under one name.
#include <system_error>

#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "ports/PortMapDirectory.h"

namespace fs = std::filesystem;

namespace {

// The network port an entry of the map stands for, in its usual form.
std::optional<std::string> NetworkPortOfEntry(const fs::path& entry) {
    std::error_code failure;
    if (!fs::is_symlink(fs::symlink_status(entry, failure))) return std::nullopt;
    const fs::path target = fs::read_symlink(entry, failure);
    if (failure) return std::nullopt;
    return UsualNetworkPortName(target.string());
}

}  // namespace

std::vector<std::pair<std::string, std::string>> StoredNetworkPorts() {
    std::vector<std::pair<std::string, std::string>> stored;
    if (!NetworkPortStoreProblem().empty()) return stored;
    std::error_code failure;
    for (const auto& item : fs::directory_iterator(PortMapDirectory(), failure)) {
        const std::string name = item.path().filename().string();
        if (ComNumberOf(name) < 0) continue;
        if (auto networkName = NetworkPortOfEntry(item.path()))
            stored.emplace_back(name, std::move(*networkName));
    }
    return stored;
}

std::string NetworkPortStoreProblem() {
    std::string problem;
    IsPrivatePortMapDirectory(PortMapDirectory(), problem);
    return problem;
}

std::string NetworkPortStoreName() {
    return "the port map directory " + PortMapDirectory().string();
}

TStoreResult StoreNetworkPort(const std::string& comName, const std::string& networkName,
                              std::string& error) {
    error.clear();
    const fs::path directory = PortMapDirectory();
    if (!EnsurePortMapDirectory(directory, error)) return TStoreResult::Failed;
    std::error_code failure;
    fs::create_symlink(networkName, directory / comName, failure);
    if (!failure) return TStoreResult::Stored;
    if (failure == std::errc::file_exists) return TStoreResult::NameTaken;
    error = "cannot keep " + networkName + " as " + (directory / comName).string() + ": " +
            failure.message();
    return TStoreResult::Failed;
}

bool RemoveStoredNetworkPort(const std::string& comName, const std::string& networkName) {
    const fs::path entry = PortMapDirectory() / comName;
    if (NetworkPortOfEntry(entry) != networkName) return false;
    std::error_code failure;
    return fs::remove(entry, failure) && !failure;
}
