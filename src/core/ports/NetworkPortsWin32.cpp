// On Windows the network ports are kept in the user's part of the registry: one key per COM
// name under HKEY_CURRENT_USER\Software\kv4872\Network ports, whose default value is the
// network port's name. Windows' own port list (HARDWARE\DEVICEMAP\SERIALCOMM) belongs to the
// drivers and is not written. A key is made or found in one step, so two programs never keep
// two ports under one name.
#include <windows.h>

#include <QString>

#include <algorithm>
#include <system_error>

#include "platform/ComName.h"
#include "platform/NetworkPortName.h"
#include "ports/NetworkPorts.h"

namespace {

const wchar_t* const StoreKey = L"Software\\kv4872\\Network ports";

std::wstring Wide(const std::string& text) {
    return QString::fromStdString(text).toStdWString();
}

std::string SystemMessage(LONG code) {
    return std::system_category().message(static_cast<int>(code));
}

// The network port that a COM name's key holds, in its usual form.
std::optional<std::string> NetworkPortOfKey(HKEY store, const std::wstring& comName) {
    wchar_t text[512];
    DWORD bytes = sizeof text;
    if (::RegGetValueW(store, comName.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return UsualNetworkPortName(QString::fromWCharArray(text).toStdString());
}

}  // namespace

std::vector<std::pair<std::string, std::string>> StoredNetworkPorts() {
    std::vector<std::pair<std::string, std::string>> stored;
    HKEY store = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, StoreKey, 0, KEY_READ, &store) != ERROR_SUCCESS)
        return stored;  // no network port was ever kept
    // A key name is at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG result =
            ::RegEnumKeyExW(store, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;
        const std::wstring key(name, length);
        const std::string comName = QString::fromStdWString(key).toStdString();
        if (ComNumberOf(comName) < 0) continue;
        if (auto networkName = NetworkPortOfKey(store, key))
            stored.emplace_back(comName, std::move(*networkName));
    }
    ::RegCloseKey(store);
    return stored;
}

// The user's registry is always there to write to.
std::string NetworkPortStoreProblem() {
    return {};
}

std::string NetworkPortStoreName() {
    return "the registry key HKEY_CURRENT_USER\\Software\\kv4872\\Network ports";
}

TStoreResult StoreNetworkPort(const std::string& comName, const std::string& networkName,
                              std::string& error) {
    error.clear();
    HKEY store = nullptr;
    LONG result = ::RegCreateKeyExW(HKEY_CURRENT_USER, StoreKey, 0, nullptr, 0,
                                    KEY_CREATE_SUB_KEY, nullptr, &store, nullptr);
    if (result != ERROR_SUCCESS) {
        error = "cannot keep " + networkName + ": " + SystemMessage(result);
        return TStoreResult::Failed;
    }
    HKEY entry = nullptr;
    DWORD disposition = 0;
    result = ::RegCreateKeyExW(store, Wide(comName).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                               nullptr, &entry, &disposition);
    if (result != ERROR_SUCCESS) {
        ::RegCloseKey(store);
        error = "cannot keep " + networkName + " as " + comName + ": " + SystemMessage(result);
        return TStoreResult::Failed;
    }
    if (disposition == REG_OPENED_EXISTING_KEY) {
        ::RegCloseKey(entry);
        ::RegCloseKey(store);
        return TStoreResult::NameTaken;
    }
    const std::wstring value = Wide(networkName);
    result = ::RegSetValueExW(entry, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(entry);
    // A key without its value would hold the name for nothing.
    if (result != ERROR_SUCCESS) ::RegDeleteKeyW(store, Wide(comName).c_str());
    ::RegCloseKey(store);
    if (result == ERROR_SUCCESS) return TStoreResult::Stored;
    error = "cannot keep " + networkName + " as " + comName + ": " + SystemMessage(result);
    return TStoreResult::Failed;
}

bool RemoveStoredNetworkPort(const std::string& comName, const std::string& networkName) {
    HKEY store = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, StoreKey, 0, KEY_READ | DELETE | KEY_SET_VALUE,
                        &store) != ERROR_SUCCESS)
        return false;
    const std::wstring key = Wide(comName);
    const bool removed = NetworkPortOfKey(store, key) == networkName &&
                         ::RegDeleteKeyW(store, key.c_str()) == ERROR_SUCCESS;
    ::RegCloseKey(store);
    return removed;
}
