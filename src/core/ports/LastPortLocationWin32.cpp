#include "ports/LastPort.h"

// Each user's own choice, where Windows programs keep their settings.
LastPortStore LastPortStore::ForUser() {
    return LastPortStore(QStringLiteral("HKEY_CURRENT_USER\\Software\\kv4872"));
}

QSettings::Format LastPortStore::StoreFormat() { return QSettings::NativeFormat; }
