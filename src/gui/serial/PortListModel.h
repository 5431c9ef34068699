#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ports/SerialPortMap.h"

// What the dialog tells about a listed port: its device, the adapter and its stable name.
QString PortDetailText(const SerialPortEntry& entry);

// The ports the setup dialog offers and the one chosen, without the widgets. The choice is an
// adapter wherever a name stands for one: it follows its adapter when the numbering of the
// names moves, and while the adapter is unplugged it stays chosen under its name, shown as
// absent. Only the user's choice of another name gives it up.
class PortListModel {
public:
    // The ports the system lists now, ascending by COM number.
    void SetListed(std::vector<SerialPortEntry> ports);
    // At each opening: the component's port name and the adapter pinned to it (empty when none
    // is). A pinned adapter is chosen wherever it is; a name without one is chosen where it is
    // listed, and otherwise the first name is.
    void ShowChoice(const std::string& portName, const std::string& pinnedDevice);
    // The user chose a name of Names(). Choosing the name already chosen keeps its adapter.
    void Choose(const std::string& name);

    // The names to offer, in order: the listed ports (COM1 to COM16 where the system lists
    // none), and the chosen name in its place by number where it is not among them.
    std::vector<std::string> Names() const;
    const std::string& ChosenName() const { return chosenName_; }
    // The adapter to pin at OK: the chosen one, listed now or absent; none for a name that
    // stands for no adapter.
    const std::optional<SerialPortEntry>& ChosenAdapter() const { return chosen_; }
    bool ChosenAbsent() const;
    bool NoneListed() const { return listed_.empty(); }

    // The tool tip of a name in the list.
    QString Detail(const std::string& name) const;
    // What the dialog says about the chosen port: the lines of its status and the whole of it.
    struct TInfo {
        QStringList Lines;
        QString Detail;
    };
    TInfo ChosenInfo() const;

private:
    const SerialPortEntry* Listed(const std::string& name) const;
    const SerialPortEntry* ListedWithDevice(const std::string& stablePath) const;

    std::vector<SerialPortEntry> listed_;
    // Every adapter listed since the dialog was made, by its stable path: what the dialog says
    // about one that has been unplugged since.
    std::map<std::string, SerialPortEntry> seen_;
    std::string chosenName_;
    std::optional<SerialPortEntry> chosen_;
};
