#include <QStandardPaths>

#include "ports/LastPort.h"

// Follows $XDG_CONFIG_HOME; the folder is made at the first save.
LastPortStore LastPortStore::ForUser() {
    return LastPortStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/kv4872/kv4872.conf"));
}

QSettings::Format LastPortStore::StoreFormat() { return QSettings::IniFormat; }
