// Windows names its serial ports itself, in the registry's list of serial devices that
// QSerialPortInfo reads: the program offers those names as they are. The port map directory is
// a Linux stand-in for that list and has no part here.
#include <QSerialPortInfo>

#include <algorithm>

#include "platform/ComName.h"
#include "ports/SerialPortMap.h"

std::vector<SerialPortEntry> ListSerialPorts() {
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // A name that a port cannot be given (beyond COM256, or not COM<n> at all) is left out.
        auto name = NormalComName(info.portName().toStdString());
        if (!name) continue;
        SerialPortEntry entry;
        entry.name = *name;
        entry.devicePath = "\\\\.\\" + *name;  // the form CreateFile takes for every COM number
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        ports.push_back(std::move(entry));
    }
    std::ranges::stable_sort(ports, ComNameBefore, &SerialPortEntry::name);
    return ports;
}

std::optional<SerialPortEntry> FindSerialPort(const std::string& portName) {
    auto name = NormalComName(portName);
    if (!name) return std::nullopt;
    for (auto& entry : ListSerialPorts())
        if (entry.name == *name) return entry;
    return std::nullopt;
}

// There is no port map to ignore on Windows.
std::string PortMapProblem() { return {}; }
