#pragma once

#include <QString>

#include <string>
#include <vector>

#include "ports/SerialPortMap.h"

// What Windows tells of one serial device from its device information (SetupAPI), matched to
// the registry's port list by the device's COM name.
struct PortDeviceInfo {
    std::string portName;  // "COM3" as the device's PortName value says it
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// The ports that Windows lists in HARDWARE\DEVICEMAP\SERIALCOMM (the data of its values, in
// any order), each with the description, maker and serial number of the device that has its
// name where Windows knows one, ascending by COM number. A name that no port can be opened
// by (not COM1 to COM256) is left out, and a name listed twice is one port.
std::vector<SerialPortEntry> RegisteredPortEntries(const std::vector<std::string>& registeredNames,
                                                   const std::vector<PortDeviceInfo>& devices);

// The serial number in a USB device's instance ID ("USB\VID_0403&PID_6001\A50285BI"), or empty
// where Windows made the last part up itself because the device has none (it holds a '&').
QString SerialNumberFromInstanceId(const std::string& instanceId);
