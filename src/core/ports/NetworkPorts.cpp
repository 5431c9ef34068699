/*
 * Gives network ports COM names from a number range of their own and keeps the pairs in a store.
 * NameOfNetworkPort only proposes a name, KeepNetworkPort writes one, and ForgetNetworkPort
 * removes it. A local port wins any clash: a kept entry with the same name is left out of the
 * merged list and does not count as the network port's name. The store is read anew at each call,
 * so a proposal can be out of date by the time it is kept.
 */
#include "ports/NetworkPorts.h"

#include <algorithm>

#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/SerialPortMap.h"

namespace {

// The match is exact, so both lists must spell names as FreeNames builds them: COM in capitals,
// then the plain number.
bool HasName(const std::vector<SerialPortEntry>& ports, const std::string& name) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const SerialPortEntry& port) { return port.name == name; });
}

// The names of the range that neither a local port nor a kept network port has, lowest first.
std::vector<std::string> FreeNames(const std::vector<SerialPortEntry>& local,
                                   const std::vector<SerialPortEntry>& network) {
    std::vector<std::string> names;
    for (int number = FirstNetworkPortNumber; number <= LastNetworkPortNumber; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (!HasName(local, name) && !HasName(network, name)) names.push_back(std::move(name));
    }
    return names;
}

std::string RangeFullText() {
    return "no COM name is left for another network port: COM" +
           std::to_string(FirstNetworkPortNumber) + " to COM" +
           std::to_string(LastNetworkPortNumber) +
           " all stand for network ports. Remove one that is no longer needed (right-click it "
           "in the setup dialog's \"COM Port\" box and choose \"Remove\", or remove its entry "
           "from " +
           NetworkPortStoreName() + ")";
}

std::string NotANetworkPortText(const std::string& text) {
    return text + ": not a network port (rfc2217://HOST:PORT or tcp://HOST:PORT)";
}

}  // namespace

SerialPortEntry NetworkPortEntry(const std::string& comName, const std::string& networkName) {
    SerialPortEntry entry;
    entry.name = comName;
    entry.devicePath = networkName;
    // Whatever does not parse as raw TCP, an unreadable name included, gets the RFC 2217 text.
    const auto address = ParseNetworkPortName(networkName);
    entry.description =
        address && address->kind == NetworkPortAddress::Kind::RawTcp
            ? QStringLiteral("network port, raw TCP: the line settings are the server's")
            : QStringLiteral("network port, RFC 2217: the line settings travel to the server");
    entry.fromPortMap = true;
    return entry;
}

std::vector<SerialPortEntry> KeptNetworkPorts() {
    std::vector<SerialPortEntry> entries;
    for (const auto& [name, networkName] : StoredNetworkPorts())
        entries.push_back(NetworkPortEntry(name, networkName));
    return entries;
}

std::vector<SerialPortEntry> WithNetworkPorts(std::vector<SerialPortEntry> local,
                                              const std::vector<SerialPortEntry>& network) {
    // The store holds each name once, so a name added here is never met again.
    for (const SerialPortEntry& entry : network)
        if (!HasName(local, entry.name)) local.push_back(entry);
    // Sorted after the merge, so that network ports take their places among the local ones by
    // name.
    std::ranges::stable_sort(local, ComNameBefore, &SerialPortEntry::name);
    return local;
}

// Writes nothing. The result holds either a name or an error, and `kept` is set only for a name
// that comes from the store.
TNetworkPortName NameOfNetworkPort(const std::string& networkName,
                                   const std::vector<SerialPortEntry>& local,
                                   const std::vector<SerialPortEntry>& network) {
    TNetworkPortName named;
    // Entries are compared in this usual form, the one KeepNetworkPort stores, so that another
    // spelling of the same address finds its entry.
    const auto usual = UsualNetworkPortName(networkName);
    if (!usual) {
        named.error = NotANetworkPortText(networkName);
        return named;
    }
    for (const SerialPortEntry& entry : network)
        if (entry.devicePath == *usual && !HasName(local, entry.name)) {
            named.comName = entry.name;
            named.kept = true;
            return named;
        }
    const auto free = FreeNames(local, network);
    if (free.empty()) named.error = RangeFullText();
    else named.comName = free.front();
    return named;
}

TNetworkPortName NameOfNetworkPort(const std::string& networkName) {
    // Asked first, so that no name is proposed while the store has a problem.
    if (const std::string problem = NetworkPortStoreProblem(); !problem.empty()) {
        TNetworkPortName named;
        named.error = "network ports cannot be kept under COM names: " + problem;
        return named;
    }
    return NameOfNetworkPort(networkName, ListLocalSerialPorts(), KeptNetworkPorts());
}

// Returns the name the port is really kept under, which may differ from `wanted`; on nullopt,
// `error` holds the reason.
std::optional<std::string> KeepNetworkPort(const std::string& networkName, const std::string& wanted,
                                           std::string& error) {
    error.clear();
    const auto usual = UsualNetworkPortName(networkName);
    if (!usual) {
        error = NotANetworkPortText(networkName);
        return std::nullopt;
    }
    // Kept already under the name it opened by: every opening comes here, and the local
    // ports need not be asked for a name of the network ports' range.
    if (const int number = ComNumberOf(wanted);
        number >= FirstNetworkPortNumber && number <= LastNetworkPortNumber)
        for (const auto& [name, stored] : StoredNetworkPorts())
            if (name == wanted && stored == *usual) return wanted;
    const std::vector<SerialPortEntry> local = ListLocalSerialPorts();
    const std::vector<SerialPortEntry> network = KeptNetworkPorts();
    const TNetworkPortName now = NameOfNetworkPort(*usual, local, network);
    // An entry that is still valid wins over `wanted`, so the port does not gain a second name.
    if (now.kept) return now.comName;
    // An entry of this port whose number a local port has (made by an older version, which
    // numbered network ports among the local ones) gives the name up; the port moves.
    for (const SerialPortEntry& entry : network)
        if (entry.devicePath == *usual) RemoveStoredNetworkPort(entry.name, *usual);
    // The lists date from before the removals, but the result is the same: each name removed
    // belongs to a local port and is not free anyway.
    std::vector<std::string> candidates = FreeNames(local, network);
    const auto wantedAt = std::find(candidates.begin(), candidates.end(), wanted);
    // Puts the wanted name first and keeps the rest in order: 5, 6, 7, 8 with 7 wanted becomes 7,
    // 5, 6, 8. A wanted name that is not free is passed over, and the lowest free one comes first.
    if (wantedAt != candidates.end()) std::rotate(candidates.begin(), wantedAt, wantedAt + 1);
    // Another program may take a free name meanwhile: the next one is tried.
    for (const std::string& name : candidates) {
        // Only NameTaken goes on to the next name, as its break leaves just the switch; a failure
        // ends the search at once.
        switch (StoreNetworkPort(name, *usual, error)) {
            case TStoreResult::Stored: return name;
            case TStoreResult::Failed: return std::nullopt;
            case TStoreResult::NameTaken: break;
        }
    }
    // Reached when no name was free or each one was taken meanwhile; replaces anything the store
    // calls left in `error`.
    error = RangeFullText();
    return std::nullopt;
}

bool ForgetNetworkPort(const std::string& comName) {
    const auto name = NormalComName(comName);
    if (!name) return false;
    // The removal needs the network name as well as the COM name, so the pair is looked up first.
    // A name that is not kept gives false.
    for (const auto& [stored, networkName] : StoredNetworkPorts())
        if (stored == *name) return RemoveStoredNetworkPort(stored, networkName);
    return false;
}
