/*
 * Keeps the setup dialog's port list and its choice apart from the widgets. SetListed takes a
 * fresh system list, records its adapters in seen_ and moves the choice along with its adapter;
 * ShowChoice and Choose set the choice; Names, Detail and ChosenInfo turn that state into text.
 * The choice is a name plus, where one is known, a copy of the adapter's entry, so it outlives the
 * list it came from. An adapter that is chosen but not listed counts as absent.
 */
#include "serial/PortListModel.h"

#include <algorithm>

#include "platform/ComName.h"

namespace {

std::vector<std::string> BuiltInPortNames() {
    std::vector<std::string> names;
    for (int n = 1; n <= 16; ++n) names.push_back("COM" + std::to_string(n));
    return names;
}

QString AbsentText(const std::string& name) {
    return QString::fromStdString(name) + QStringLiteral(" is absent: its device is unplugged.");
}

// What the dialog told about the adapter before it went away.
QString AbsentDetail(const SerialPortEntry& former) {
    return AbsentText(former.name) + QStringLiteral("\n") + PortDetailText(former);
}

}  // namespace

QString PortDetailText(const SerialPortEntry& entry) {
    QStringList lines;
    lines << QString::fromStdString(entry.name + " = " + entry.devicePath);
    QString adapter = entry.description;
    // A maker already named in the description is not repeated: "Serial adapter" by "Maker" gives
    // "Serial adapter (Maker)", while "Maker adapter" stays as it is.
    if (!entry.manufacturer.isEmpty() && !adapter.contains(entry.manufacturer))
        adapter += adapter.isEmpty() ? entry.manufacturer : " (" + entry.manufacturer + ")";
    if (!adapter.isEmpty()) lines << adapter;
    if (!entry.serialNumber.isEmpty())
        lines << QStringLiteral("Serial number ") + entry.serialNumber;
    if (!entry.byIdPath.empty()) lines << QString::fromStdString(entry.byIdPath);
    return lines.join('\n');
}

// The pointer leads into listed_ and holds only until the next SetListed, so callers copy the
// entry or use it at once.
const SerialPortEntry* PortListModel::Listed(const std::string& name) const {
    const auto found =
        std::find_if(listed_.begin(), listed_.end(),
                     [&name](const SerialPortEntry& entry) { return entry.name == name; });
    return found == listed_.end() ? nullptr : &*found;
}

const SerialPortEntry* PortListModel::ListedWithDevice(const std::string& stablePath) const {
    const auto found =
        std::find_if(listed_.begin(), listed_.end(), [&stablePath](const SerialPortEntry& entry) {
            return StableDevicePath(entry) == stablePath;
        });
    return found == listed_.end() ? nullptr : &*found;
}

// A chosen device that moved from COM3 to COM5 takes chosenName_ along to COM5; one that is gone
// leaves chosen_ and its name as they were. A choice without an adapter gains one as soon as its
// name is listed.
void PortListModel::SetListed(std::vector<SerialPortEntry> ports) {
    listed_ = std::move(ports);
    for (const SerialPortEntry& entry : listed_) seen_[StableDevicePath(entry)] = entry;
    if (chosen_) {
        if (const SerialPortEntry* now = ListedWithDevice(StableDevicePath(*chosen_))) {
            chosen_ = *now;
            chosenName_ = now->name;
        }
    } else if (const SerialPortEntry* named = Listed(chosenName_)) {
        chosen_ = *named;
    }
}

void PortListModel::ShowChoice(const std::string& portName, const std::string& pinnedDevice) {
    chosen_.reset();
    chosenName_ = portName;
    if (!pinnedDevice.empty()) {
        if (const SerialPortEntry* now = ListedWithDevice(pinnedDevice)) {
            chosen_ = *now;
            chosenName_ = now->name;
            return;
        }
        // The pinned adapter is away. Its last known entry supplies the description; one not seen
        // yet has just the pinned path. Either way it carries the component's port name.
        const auto former = seen_.find(pinnedDevice);
        SerialPortEntry absent = former != seen_.end() ? former->second : SerialPortEntry{};
        if (former == seen_.end()) absent.devicePath = pinnedDevice;
        absent.name = portName;
        chosen_ = std::move(absent);
        return;
    }
    if (const SerialPortEntry* named = Listed(portName)) {
        chosen_ = *named;
        return;
    }
    // A name that stands for nothing here shows as the first one offered, which OK then takes.
    chosenName_.clear();
    // The name is cleared beforehand because Names() would otherwise insert it. The result is not
    // empty even without ports, as COM1 to COM16 fill in, so front() is valid.
    chosenName_ = Names().front();
    if (const SerialPortEntry* first = Listed(chosenName_)) chosen_ = *first;
}

void PortListModel::Choose(const std::string& name) {
    // Looking the name up again would lose an adapter that is absent.
    if (name == chosenName_) return;
    chosenName_ = name;
    chosen_.reset();
    if (const SerialPortEntry* named = Listed(name)) chosen_ = *named;
}

bool PortListModel::ChosenAbsent() const {
    return chosen_ && !ListedWithDevice(StableDevicePath(*chosen_));
}

std::vector<std::string> PortListModel::Names() const {
    std::vector<std::string> names;
    if (listed_.empty()) {
        names = BuiltInPortNames();
    } else {
        for (const SerialPortEntry& entry : listed_) names.push_back(entry.name);
    }
    // The list is in COM number order, which upper_bound needs: COM3 goes between COM1 and COM4.
    if (!chosenName_.empty() && std::find(names.begin(), names.end(), chosenName_) == names.end())
        names.insert(std::upper_bound(names.begin(), names.end(), chosenName_, ComNameBefore),
                     chosenName_);
    return names;
}

QString PortListModel::Detail(const std::string& name) const {
    // Absence is tested first, so it is told even where another adapter now has the name.
    if (name == chosenName_ && ChosenAbsent()) return AbsentDetail(*chosen_);
    if (const SerialPortEntry* entry = Listed(name)) return PortDetailText(*entry);
    return {};
}

PortListModel::TInfo PortListModel::ChosenInfo() const {
    TInfo info;
    if (ChosenAbsent()) {
        info.Lines << AbsentText(chosenName_) << QString::fromStdString(StableDevicePath(*chosen_));
        info.Detail = AbsentDetail(*chosen_);
    } else if (chosen_) {
        QString device = QString::fromStdString(chosen_->devicePath);
        if (!chosen_->description.isEmpty()) device += QStringLiteral(", ") + chosen_->description;
        info.Lines << device;
        if (!chosen_->byIdPath.empty()) info.Lines << QString::fromStdString(chosen_->byIdPath);
        info.Detail = PortDetailText(*chosen_);
    } else if (listed_.empty()) {
        info.Lines << QStringLiteral("No serial port was found on this system.");
    } else {
        info.Lines << QString::fromStdString(chosenName_) +
                          QStringLiteral(" is not on this system.");
    }
    return info;
}
