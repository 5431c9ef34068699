#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ports/SerialPortEntry.h"

// The serial ports the program offers, each under a "COM<n>" name with the device it stands for
// (SerialPortEntry), and the lookup of one by its name.
//
// Sources, in this order:
//  1. the port map directory (PortMapDirectory.h): every entry COM<n> that is a symbolic link to
//     an existing device. An entry whose device is missing now (an unplugged adapter's by-id
//     link, a simulator that was killed or is unplugged) is not listed, but still claims its
//     number, so that no other device takes the name meanwhile;
//  2. the serial devices the system reports, without placeholders (UART slots with no chip, tty
//     nodes with no driver), and the simulated adapters that keep a stable name in the map
//     directory, each given the lowest COM number still free. Devices without a stable by-id
//     name (on-board UARTs) come first, in natural device-name order (ttyS2 before ttyS10);
//     then devices with a by-id name, in the order of that name, so a given set of adapters
//     gets the same numbers whatever order they were plugged in. A device that a map entry
//     already names is not numbered again.

//  3. the network ports kept under COM names of their own (ports/NetworkPorts.h), in a range
//     of numbers of their own; none of them claims a number from the local ports.

// The whole list, ascending by COM number. The port map directory is read only when it is
// private to the user (PortMapDirectory.h); PortMapProblem() says why it was not.
std::vector<SerialPortEntry> ListSerialPorts();
// The local ports alone (1 and 2 above; on Windows, the ports the system registers).
std::vector<SerialPortEntry> ListLocalSerialPorts();
// Why the port map directory is ignored, or empty when it is used.
std::string PortMapProblem();

// The entry for a port name (upper or lower case), if the port exists now.
std::optional<SerialPortEntry> FindSerialPort(const std::string& portName);

// The pieces of ListSerialPorts, for tests.
// Map entries of local ports (not those of network ports), with the by-id name of each device taken from /dev/serial/by-id and from the
// directory's own stable names.
std::vector<SerialPortEntry> ReadPortMap(const std::filesystem::path& directory);
// The simulated adapters that keep a stable name in the map directory.
std::vector<DiscoveredSerialDevice> DiscoverSimulatedAdapters(
    const std::filesystem::path& directory);
// The numbers of every COM<n> entry of a local port in the directory, whether its device is
// there or not.
std::set<int> ClaimedComNumbers(const std::filesystem::path& directory);
std::vector<SerialPortEntry> NumberSerialPorts(std::vector<SerialPortEntry> mapped,
                                               std::vector<DiscoveredSerialDevice> discovered,
                                               const std::set<int>& claimed = {});
