#pragma once

#include <QString>

#include <string>
#include <vector>

class TStr2D;

// One listed device as the device table holds it.
struct TListedDevice {
    std::string Address;     // decimal, as in the table
    std::string ModuleName;  // four bytes from the reply
    std::string Supported;   // "True" / "False"
    std::string CheckSum;    // "True" / "False"
};

// The device rows of the table in list order (a row with an empty supported cell holds none).
std::vector<TListedDevice> ListedDevices(TStr2D& Table);

// The address again as two upper-case hexadecimal digits; empty when it is no address.
std::string HexAddress(const std::string& DecimalAddress);

// The list for the clipboard: a header line and one line per device, fields separated by tabs,
// so that it pastes into a spreadsheet as columns and reads as a table in a text editor.
QString DeviceListText(const std::vector<TListedDevice>& Devices);

// The list as comma-separated values (address, address in hex, module name, supported,
// checksum) with a header line and CRLF line ends. A module name is any four bytes a module
// sent: fields are quoted where they need it, and a name that a spreadsheet would run as a
// formula is written with a leading apostrophe.
QString DeviceListCsv(const std::vector<TListedDevice>& Devices);

// Writes Text as UTF-8 to Path in one piece: the old file stays whole when anything fails.
// False with the system's reason in Error when it cannot be written.
bool SaveTextFile(const QString& Path, const QString& Text, QString& Error);
