#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/SerialPortEntry.h"

// Network ports ("rfc2217://HOST:PORT", "tcp://HOST:PORT") are kept under a COM name of their
// own once they have opened, so that the name stands for that server from then on. Their
// numbers lie in a range of their own, above any number the local ports get: a network port
// never takes the number of a local port, and the local ports' numbers never move for one.
// A name no local port could ever have is what keeps a script's "COM3" on its adapter while
// network ports come and go. The store is the user's own: the port map directory on Linux
// (an entry COM<n> that is a symbolic link whose target is the network port's name), the
// registry under HKEY_CURRENT_USER on Windows.

inline constexpr int FirstNetworkPortNumber = 100;
inline constexpr int LastNetworkPortNumber = 256;

// The entry of a network port kept under `comName`: its device path is the network port's name.
SerialPortEntry NetworkPortEntry(const std::string& comName, const std::string& networkName);

// Every network port kept now, whatever local port has its number.
std::vector<SerialPortEntry> KeptNetworkPorts();

// The local ports with the kept network ports whose names no local port has, ascending by
// number: where a local port has a name (an entry an older version made at a low number), the
// local port keeps it and the network port is chosen anew under a name of its range.
std::vector<SerialPortEntry> WithNetworkPorts(std::vector<SerialPortEntry> local,
                                              const std::vector<SerialPortEntry>& network);

// The name a network port goes by now. `kept`: it has one; otherwise `comName` is the name it
// will be kept under once it opens. No name (with the reason in `error`) when the network
// ports' range is full or the store cannot be used: the new port is refused, and every port
// listed stays.
struct TNetworkPortName {
    std::string comName;
    bool kept = false;
    std::string error;
};
TNetworkPortName NameOfNetworkPort(const std::string& networkName);
// The same from given lists, for tests: the local ports and the kept network ports.
TNetworkPortName NameOfNetworkPort(const std::string& networkName,
                                   const std::vector<SerialPortEntry>& local,
                                   const std::vector<SerialPortEntry>& network);

// Keeps a network port that has just opened: under the name it is kept under already, else
// under `wanted` while that is still free (the name the work was shown under), else under the
// lowest free one of the range. The name, or nullopt with the reason in `error`.
std::optional<std::string> KeepNetworkPort(const std::string& networkName, const std::string& wanted,
                                           std::string& error);

// Removes the entry of that COM name when it names a network port; false otherwise.
bool ForgetNetworkPort(const std::string& comName);

// The store, one implementation per system.
// Every kept network port, COM name and the network port's usual name, as stored (whatever
// local port has the number now). Empty while the store cannot be used.
std::vector<std::pair<std::string, std::string>> StoredNetworkPorts();
// Why the store cannot be used now (empty when it can), and where it is, for messages.
std::string NetworkPortStoreProblem();
std::string NetworkPortStoreName();
// Stores the network port under comName unless that name has an entry already, in one step
// that another program cannot come between.
enum class TStoreResult { Stored, NameTaken, Failed };
TStoreResult StoreNetworkPort(const std::string& comName, const std::string& networkName,
                              std::string& error);
// Removes comName's entry when it names that network port.
bool RemoveStoredNetworkPort(const std::string& comName, const std::string& networkName);
