#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ports/SerialPortEntry.h"

// The serial devices the system reports (QSerialPortInfo on Linux), each with its by-id name
// where it has one, and without placeholders; not yet numbered.
std::vector<DiscoveredSerialDevice> DiscoverSerialDevices();
// Whether the tty class directory (/sys/class/tty) shows the device as a node without hardware.
bool IsPlaceholderTty(const std::filesystem::path& ttyClassDirectory,
                      const std::string& devicePath);
