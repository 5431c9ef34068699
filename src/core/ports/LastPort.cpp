/*
 * Keeps the last chosen port as two text values in a QSettings store, opened afresh by each Load
 * and Save.
 */
#include "ports/LastPort.h"

#include "platform/ComName.h"

namespace {

const QString PortKey = QStringLiteral("Port");
const QString DeviceKey = QStringLiteral("Device");

}  // namespace

std::optional<LastPort> LastPortStore::Load() const {
    const QSettings store(location_, StoreFormat());
    const auto name = NormalComName(store.value(PortKey).toString().toStdString());
    if (!name) return std::nullopt;
    return LastPort{*name, store.value(DeviceKey).toString().toStdString()};
}

std::optional<QString> LastPortStore::Save(const LastPort& port) const {
    QSettings store(location_, StoreFormat());
    store.setValue(PortKey, QString::fromStdString(port.name));
    // Without the removal, the device of an earlier port would be read back with the new name.
    if (port.device.empty())
        store.remove(DeviceKey);
    else
        store.setValue(DeviceKey, QString::fromStdString(port.device));
    // setValue alone may leave the change in memory; sync writes it, so that the status below
    // tells whether the write succeeded.
    store.sync();
    switch (store.status()) {
        case QSettings::NoError:
            return std::nullopt;
        case QSettings::AccessError:
            return QStringLiteral("%1 cannot be written").arg(location_);
        case QSettings::FormatError:
            break;
    }
    return QStringLiteral("%1 is not a settings file").arg(location_);
}
