#pragma once

#include <QSettings>
#include <QString>

#include <optional>
#include <string>

// The port chosen at the last OK of "Setup COM Port", proposed at the next start: its COM name
// and the adapter pinned to it (a local device's stable path, or a network port's name). Nothing
// else is kept.
struct LastPort {
    std::string name;
    std::string device;
    bool operator==(const LastPort&) const = default;
};

class LastPortStore {
public:
    // The user's own store: HKEY_CURRENT_USER\Software\kv4872 on Windows; elsewhere the file
    // kv4872/kv4872.conf in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
    static LastPortStore ForUser();
    // A registry key on Windows ("HKEY_CURRENT_USER\..."), a file elsewhere.
    explicit LastPortStore(QString location) : location_(std::move(location)) {}

    const QString& Location() const { return location_; }
    // Nothing when no port has been kept, or what is kept names no COM port.
    std::optional<LastPort> Load() const;
    // The reason when the store could not be written.
    std::optional<QString> Save(const LastPort& port) const;

private:
    // The registry on Windows, an INI file elsewhere (LastPortLocation*.cpp).
    static QSettings::Format StoreFormat();

    QString location_;
};
