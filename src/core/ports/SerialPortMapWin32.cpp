// Windows names its serial ports itself: every port that a driver has started is a value of
// the registry key HARDWARE\DEVICEMAP\SERIALCOMM, whose data is its COM name. The program
// offers those names as they are; the device information of the Ports and Modem classes says
// what each one is where Windows knows it. The port map directory is a Linux stand-in for that
// key and has no part here; network ports are kept in the user's registry (NetworkPortsWin32).
#include <windows.h>
// The device class GUIDs are defined here rather than taken from a library.
#include <cfgmgr32.h>
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

#include <QString>

#include "platform/ComName.h"
#include "ports/NetworkPorts.h"
#include "ports/RegisteredPorts.h"
#include "ports/SerialPortMap.h"

namespace {

std::string Narrow(const wchar_t* text, std::size_t length) {
    while (length > 0 && text[length - 1] == L'\0') --length;
    return QString::fromWCharArray(text, static_cast<qsizetype>(length)).toStdString();
}

std::vector<std::string> RegisteredNames() {
    HKEY key = nullptr;
    // Windows makes the key with the first serial port it starts: without it there are none.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> names;
    // A value name is the kernel's device name (at most 16383 characters); the data a COM name.
    std::wstring valueName(16384, L'\0');
    wchar_t data[64];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(valueName.size());
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, valueName.data(), &nameLength, nullptr,
                                            &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // Data too long for a COM name (ERROR_MORE_DATA) or not a string is no port's name.
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        names.push_back(Narrow(data, dataBytes / sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
    return names;
}

QString DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512];
    DWORD type = 0;
    DWORD bytes = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text), sizeof text, &bytes) ||
        type != REG_SZ)
        return {};
    return QString::fromStdString(Narrow(text, bytes / sizeof(wchar_t)));
}

// The COM name a device of the Ports or Modem class was given, from its device key.
std::string DevicePortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key =
        ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64];
    DWORD type = 0;
    DWORD bytes = sizeof name;
    const LONG result =
        ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return {};
    return Narrow(name, bytes / sizeof(wchar_t));
}

std::vector<PortDeviceInfo> PresentPortDevices() {
    std::vector<PortDeviceInfo> devices;
    for (const GUID* deviceClass : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM}) {
        HDEVINFO set = ::SetupDiGetClassDevsW(deviceClass, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) continue;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
            PortDeviceInfo info;
            info.portName = DevicePortName(set, device);
            if (info.portName.empty()) continue;  // a parallel port, or a modem on no COM port
            info.description = DeviceProperty(set, device, SPDRP_DEVICEDESC);
            info.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
            wchar_t instanceId[MAX_DEVICE_ID_LEN];
            DWORD length = 0;
            if (::SetupDiGetDeviceInstanceIdW(set, &device, instanceId, MAX_DEVICE_ID_LEN, &length))
                info.serialNumber = SerialNumberFromInstanceId(Narrow(instanceId, length));
            devices.push_back(std::move(info));
        }
        ::SetupDiDestroyDeviceInfoList(set);
    }
    return devices;
}

}  // namespace

// Windows keeps a COM number with the adapter it gave it to, so the name alone finds that
// adapter again after a replug: there is no other stable name to pin.
std::vector<SerialPortEntry> ListLocalSerialPorts() {
    return RegisteredPortEntries(RegisteredNames(), PresentPortDevices());
}

std::vector<SerialPortEntry> ListSerialPorts() {
    return WithNetworkPorts(ListLocalSerialPorts(), KeptNetworkPorts());
}

std::optional<SerialPortEntry> FindSerialPort(const std::string& portName) {
    auto name = NormalComName(portName);
    if (!name) return std::nullopt;
    // Opening a port needs its path only: the device information is not read for it.
    for (auto& entry : WithNetworkPorts(RegisteredPortEntries(RegisteredNames(), {}),
                                        KeptNetworkPorts()))
        if (entry.name == *name) return entry;
    return std::nullopt;
}

// There is no port map to ignore on Windows.
std::string PortMapProblem() {
    return {};
}
