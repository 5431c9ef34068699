// The serial devices of a Linux system, as QSerialPortInfo reports them, with their by-id
// names, and without placeholders.
#include <QSerialPortInfo>

#include <fstream>
#include <system_error>

#include "ports/SerialPortDiscovery.h"

namespace fs = std::filesystem;

// The kernel creates ttyS nodes for UART slots whether or not a chip is there; serial_core
// reports such a slot as type 0 (PORT_UNKNOWN). A tty node without a driver behind it cannot
// be a serial port either. Both are read from sysfs, since opening the node would raise DTR.
bool IsPlaceholderTty(const fs::path& ttyClassDirectory, const std::string& devicePath) {
    const fs::path sysfs = ttyClassDirectory / fs::path(devicePath).filename();
    std::error_code failure;
    if (!fs::exists(sysfs / "device" / "driver", failure)) return true;
    std::ifstream typeFile(sysfs / "type");
    int type = -1;
    if (typeFile >> type && type == 0) return true;
    return false;
}

std::vector<DiscoveredSerialDevice> DiscoverSerialDevices() {
    std::vector<DiscoveredSerialDevice> devices;
    const auto byId = StableNamesByDevice({SystemByIdDirectory});
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        std::error_code failure;
        fs::path path = fs::canonical(info.systemLocation().toStdString(), failure);
        if (failure || IsPlaceholderTty("/sys/class/tty", path.string())) continue;
        DiscoveredSerialDevice device;
        device.devicePath = path.string();
        if (auto found = byId.find(device.devicePath); found != byId.end())
            device.byIdPath = found->second;
        device.description = info.description();
        device.manufacturer = info.manufacturer();
        device.serialNumber = info.serialNumber();
        devices.push_back(std::move(device));
    }
    return devices;
}
