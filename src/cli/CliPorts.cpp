// kv4872-cli ports: the serial ports under the names the windows' setup dialog gives them.

#include <algorithm>

#include "cli/JsonWriter.h"
#include "cli/Output.h"
#include "cli/Subcommands.h"
#include "ports/SerialPortMap.h"

namespace {

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The adapter in the words of its maker, as the setup dialog's details show it.
std::string AdapterText(const SerialPortEntry& entry) {
    QString adapter = entry.description;
    if (!entry.manufacturer.isEmpty() && !adapter.contains(entry.manufacturer))
        adapter += adapter.isEmpty() ? entry.manufacturer : " (" + entry.manufacturer + ")";
    if (!entry.serialNumber.isEmpty())
        adapter += (adapter.isEmpty() ? "serial number " : ", serial number ") + entry.serialNumber;
    return adapter.toLocal8Bit().toStdString();
}

}  // namespace

TOutcome RunPorts(const TArguments& arguments) {
    const std::vector<SerialPortEntry> ports = ListSerialPorts();
    std::size_t deviceWidth = 0;
    for (const SerialPortEntry& entry : ports) deviceWidth = std::max(deviceWidth, entry.devicePath.size());
    for (const SerialPortEntry& entry : ports) {
        if (arguments.Json) {
            TJsonWriter json;
            json.Add("name", QString::fromStdString(entry.name));
            json.Add("device", QString::fromStdString(entry.devicePath));
            json.Add("description", entry.description);
            json.Add("manufacturer", entry.manufacturer);
            json.Add("serial", entry.serialNumber);
            json.Add("byid", QString::fromStdString(entry.byIdPath));
            json.Add("portmap", entry.fromPortMap);
            PrintBytes(json.Finish());
            continue;
        }
        std::string line = Padded(entry.name, 7) + Padded(entry.devicePath, deviceWidth);
        const std::string adapter = AdapterText(entry);
        if (!adapter.empty()) line += "  " + adapter;
        if (!entry.byIdPath.empty()) line += "  " + entry.byIdPath;
        PrintLine(line);
    }
    // Why a port the user expects may be missing; it says nothing about the ports listed.
    const std::string mapProblem = PortMapProblem();
    if (!mapProblem.empty()) PrintError("Port map ignored: " + mapProblem);
    if (ports.empty()) PrintError("No serial port was found on this system.");
    return {};
}
