#pragma once

#include <QString>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What port discovery and the port map share: a port under its COM name, a device the system
// reported before it has one, and the stable names that stay with an adapter.

// A serial port the program offers (SerialPortMap.h says where the names come from).
struct SerialPortEntry {
    std::string name;        // "COM3"
    std::string devicePath;  // "/dev/ttyUSB0"; for a map entry the node its link resolves to
    // "/dev/serial/by-id/usb-..." where there is one (for a simulated adapter, its stable name
    // in the map directory)
    std::string byIdPath;
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool fromPortMap = false;
};

// The path that stays with the adapter behind a port wherever the numbering moves: its by-id
// name where it has one, else its device path. Opening it reaches that adapter or nothing.
inline std::string StableDevicePath(const SerialPortEntry& entry) {
    return entry.byIdPath.empty() ? entry.devicePath : entry.byIdPath;
}

// A device the system reported, before numbering.
struct DiscoveredSerialDevice {
    std::string devicePath;
    std::string byIdPath;
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// Where udev keeps one stable link per USB adapter, named after its maker, model and serial
// number.
inline const std::filesystem::path SystemByIdDirectory = "/dev/serial/by-id";

// The devices that links in the given folders name, each with that link as its by-id name.
std::map<std::string, std::string> StableNamesByDevice(
    const std::vector<std::filesystem::path>& folders);
