/*
 * Turns the port map directory, the devices the system reports and the kept network ports into one
 * list of COM names, and looks a name up in it. Mapped entries keep the names they have;
 * discovered devices are then sorted and fill the numbers left free, and network ports are merged
 * in last. Nothing is cached: a call reads the directory and the devices afresh, so a result holds
 * only for that moment. The directory must pass PortMapProblem before its entries, claims or
 * simulated adapters are used.
 */
#include "ports/SerialPortMap.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <tuple>

#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"
#include "ports/PortMapDirectory.h"
#include "ports/SerialPortDiscovery.h"

namespace fs = std::filesystem;

namespace {

// ttyS2 before ttyS10: the name without its trailing digits, then the number they form.
std::tuple<std::string, unsigned long, std::string> NaturalKey(const std::string& path) {
    std::string base = fs::path(path).filename().string();
    std::size_t digits = base.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1]))) --digits;
    // "ttyS10" splits into "ttyS" and 10. A tail of more than nine digits counts as 0, which keeps
    // std::stoul within the range of a 32-bit unsigned long; the full path then breaks the tie.
    std::string tail = base.substr(digits);
    unsigned long number = tail.empty() || tail.size() > 9 ? 0 : std::stoul(tail);
    return {base.substr(0, digits), number, path};
}

// A network port's entry is the network ports' own (ports/NetworkPorts.h).
bool IsNetworkPortEntry(const fs::path& entry) {
    std::error_code failure;
    return fs::is_symlink(fs::symlink_status(entry, failure)) &&
           IsNetworkPortName(fs::read_symlink(entry, failure).string());
}

std::pair<std::string, std::string> ByIdKey(const std::string& path) {
    return {fs::path(path).filename().string(), path};
}

}  // namespace

// Each link itself becomes the by-id name of its device, so NumberSerialPorts sorts simulated
// adapters among the USB ones.
std::vector<DiscoveredSerialDevice> DiscoverSimulatedAdapters(const fs::path& directory) {
    std::vector<DiscoveredSerialDevice> devices;
    for (auto& [device, name] : StableNamesByDevice({StableNameDirectory(directory)})) {
        DiscoveredSerialDevice adapter;
        adapter.devicePath = device;
        adapter.byIdPath = name;
        adapter.description = QStringLiteral("simulated adapter");
        devices.push_back(std::move(adapter));
    }
    return devices;
}

std::vector<SerialPortEntry> ReadPortMap(const fs::path& directory) {
    std::vector<SerialPortEntry> entries;
    const auto stableNames =
        StableNamesByDevice({SystemByIdDirectory, StableNameDirectory(directory)});
    std::error_code failure;
    // A directory that cannot be opened gives an iterator already at its end, hence an empty list.
    for (const auto& item : fs::directory_iterator(directory, failure)) {
        std::string name = item.path().filename().string();
        if (ComNumberOf(name) < 0 || !item.is_symlink(failure) || IsNetworkPortEntry(item.path()))
            continue;
        // A link whose device is gone (a simulator that was killed) is skipped, not offered.
        fs::path target = fs::canonical(item.path(), failure);
        if (failure || !fs::is_character_file(target, failure)) continue;
        SerialPortEntry entry;
        entry.name = name;
        // The fully resolved node is kept, because NumberSerialPorts compares it with discovered
        // paths, which are canonical too: an entry linked through a by-id name still matches
        // /dev/ttyUSB0.
        entry.devicePath = target.string();
        if (auto stable = stableNames.find(entry.devicePath); stable != stableNames.end())
            entry.byIdPath = stable->second;
        entry.description = QStringLiteral("port map entry");
        entry.fromPortMap = true;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::set<int> ClaimedComNumbers(const fs::path& directory) {
    std::set<int> numbers;
    std::error_code failure;
    for (const auto& item : fs::directory_iterator(directory, failure)) {
        int number = ComNumberOf(item.path().filename().string());
        // Neither the kind of entry nor its target is checked, so a dangling COM3 still reserves
        // 3.
        if (number >= 0 && !IsNetworkPortEntry(item.path())) numbers.insert(number);
    }
    return numbers;
}

std::vector<SerialPortEntry> NumberSerialPorts(std::vector<SerialPortEntry> mapped,
                                               std::vector<DiscoveredSerialDevice> discovered,
                                               const std::set<int>& claimed) {
    std::set<int> taken = claimed;
    std::set<std::string> mappedDevices;
    for (const auto& entry : mapped) {
        taken.insert(ComNumberOf(entry.name));
        mappedDevices.insert(entry.devicePath);
    }
    // Done before numbering, or a mapped device would be listed twice and use up a second number.
    std::erase_if(discovered, [&](const DiscoveredSerialDevice& device) {
        return mappedDevices.count(device.devicePath) > 0;
    });
    std::stable_sort(discovered.begin(), discovered.end(),
                     [](const DiscoveredSerialDevice& a, const DiscoveredSerialDevice& b) {
                         bool aById = !a.byIdPath.empty();
                         bool bById = !b.byIdPath.empty();
                         // Devices without a by-id name go first, so an adapter with one cannot
                         // shift their numbers by coming or going.
                         if (aById != bById) return !aById;
                         // By the name alone: udev's and the simulator's live in different
                         // folders.
                         if (aById) return ByIdKey(a.byIdPath) < ByIdKey(b.byIdPath);
                         return NaturalKey(a.devicePath) < NaturalKey(b.devicePath);
                     });
    std::vector<SerialPortEntry> ports = std::move(mapped);
    // With 1 and 3 taken, three devices become COM2, COM4 and COM5. Inserting each number given is
    // what moves the search on.
    int next = 1;
    for (auto& device : discovered) {
        while (taken.count(next) > 0) ++next;
        // COM256 can still be given; devices left after it are dropped from the list.
        if (next > 256) break;  // no port name can say more
        SerialPortEntry entry;
        entry.name = "COM" + std::to_string(next);
        entry.devicePath = std::move(device.devicePath);
        entry.byIdPath = std::move(device.byIdPath);
        entry.description = std::move(device.description);
        entry.manufacturer = std::move(device.manufacturer);
        entry.serialNumber = std::move(device.serialNumber);
        taken.insert(next);
        ports.push_back(std::move(entry));
    }
    // Numbered devices fill gaps between mapped ones, so the joined list is out of order until
    // here.
    std::ranges::stable_sort(ports, ComNameBefore, &SerialPortEntry::name);
    return ports;
}

// The text alone carries the verdict: empty means the directory may be used.
std::string PortMapProblem() {
    std::string problem;
    IsPrivatePortMapDirectory(PortMapDirectory(), problem);
    return problem;
}

std::vector<SerialPortEntry> ListLocalSerialPorts() {
    const fs::path directory = PortMapDirectory();
    if (!PortMapProblem().empty()) return NumberSerialPorts({}, DiscoverSerialDevices());
    std::vector<DiscoveredSerialDevice> devices = DiscoverSerialDevices();
    for (auto& adapter : DiscoverSimulatedAdapters(directory))
        devices.push_back(std::move(adapter));
    // Claims are passed separately because ReadPortMap leaves out entries whose device is gone.
    return NumberSerialPorts(ReadPortMap(directory), std::move(devices),
                             ClaimedComNumbers(directory));
}

std::vector<SerialPortEntry> ListSerialPorts() {
    return WithNetworkPorts(ListLocalSerialPorts(), KeptNetworkPorts());
}

std::optional<SerialPortEntry> FindSerialPort(const std::string& portName) {
    const auto name = NormalComName(portName);
    if (!name) return std::nullopt;
    // The map alone decides the local names it holds, without asking the system for its
    // devices; a network port's name is its only where no device of the system has it.
    if (PortMapProblem().empty())
        for (auto& entry : ReadPortMap(PortMapDirectory()))
            if (entry.name == *name) return entry;
    // A mapped name whose device is gone also gets here, but its number is still claimed, so no
    // discovered device answers to it.
    for (auto& entry : ListSerialPorts())
        if (entry.name == *name) return entry;
    return std::nullopt;
}
