/*
 * Turns the port names and device details that Windows reports into one sorted port list. Names
 * are brought to normal form before they are compared, so a difference in spelling does not part a
 * port from its device. A separate helper picks the serial number out of a USB instance ID.
 */
#include "ports/RegisteredPorts.h"

#include <algorithm>
#include <cctype>

#include "platform/ComName.h"

std::vector<SerialPortEntry> RegisteredPortEntries(const std::vector<std::string>& registeredNames,
                                                   const std::vector<PortDeviceInfo>& devices) {
    std::vector<SerialPortEntry> ports;
    for (const std::string& registered : registeredNames) {
        const auto name = NormalComName(registered);
        if (!name) continue;
        const bool listed =
            std::any_of(ports.begin(), ports.end(),
                        [&](const SerialPortEntry& port) { return port.name == *name; });
        if (listed) continue;
        SerialPortEntry entry;
        entry.name = *name;
        // The form CreateFile takes for every COM number; the short one works only up to COM9.
        entry.devicePath = "\\\\.\\" + *name;
        for (const PortDeviceInfo& device : devices) {
            // The first device with this name supplies the details; with none, the port is still
            // listed and they stay empty.
            if (NormalComName(device.portName) != name) continue;
            entry.description = device.description;
            entry.manufacturer = device.manufacturer;
            entry.serialNumber = device.serialNumber;
            break;
        }
        ports.push_back(std::move(entry));
    }
    std::ranges::stable_sort(ports, ComNameBefore, &SerialPortEntry::name);
    return ports;
}

QString SerialNumberFromInstanceId(const std::string& instanceId) {
    std::string upper = instanceId.substr(0, 4);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper != "USB\\") return {};
    const std::size_t last = instanceId.rfind('\\');
    const std::string tail = instanceId.substr(last + 1);
    // In USB\ABC the only backslash is the prefix's, at index 3, so there is no last part to take.
    if (last < 4 || tail.empty() || tail.find('&') != std::string::npos) return {};
    return QString::fromStdString(tail);
}
