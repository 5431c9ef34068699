#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ModuleConfig.h"

// A module's settings by name, as the command line prints them, takes them (--set NAME=VALUE)
// and keeps them in a JSON file. The names are short and stable, and the same everywhere:
//
//   address       0-255 (read only here; write --address moves a module)
//   name          the module name, "4872" (read only)
//   id            device identification, at most 32 printable characters
//   firmware      firmware version (read only)
//   delimiter     one of : [ ] ^ { | } ~
//   gatetime      0-65535, in units of 10 ms
//   mode          addressable | nonaddressable
//   checksum      on | off (JSON: true | false)
//   interface     rs485 | rs422 | rs422-multi
//   linesettings  on | off, reported by the module (read only): whether its mode, checksum and
//                 line settings may be changed
//   addcr         on | off
//   rs485baud     300 600 1200 2400 4800 9600 19200 38400 57600 115200
//   rs232baud     the same list
//   parity        none | odd | even
//   databits      5-8
//   stopbits      1 | 2
//   config        the raw configuration field, eight characters (read only; the named fields
//                 are what is written)
struct TModuleSettings {
    std::uint8_t Address = 0;
    std::string Name;
    std::string DeviceId;  // bytes as the module sent them
    std::string Firmware;
    std::string Delimiter;
    std::uint16_t GateTime = 0;
    ModuleConfig Config;   // NewAddress is the address the module answered at
    std::string ConfigField;

    bool operator==(const TModuleSettings&) const = default;
};

// The settings as lines "name=value", in the order above; texts from the module with every
// byte that a terminal would not show as itself replaced by ".".
std::string SettingsText(const TModuleSettings& settings);
// The settings as one JSON object: on one line, or one field a line for a file.
QByteArray SettingsJson(const TModuleSettings& settings, bool indented);

// The value of one writable setting as it would be printed.
std::string SettingValueText(const TModuleSettings& settings, const std::string& name);

// Sets one writable setting from its text (a --set value, in the program's locale); an error
// text when the name is not one that can be written or the value is not one of its list or
// outside its limits.
std::optional<std::string> SetSetting(TModuleSettings& settings, const std::string& name,
                                      const std::string& value);

// What a backup says of itself besides the settings it holds: the name of the module it was
// read from (empty when it names none), and the fields that are none of the listing's.
struct TBackupLabel {
    std::string ModuleName;
    std::vector<std::string> UnknownFields;
};

// Takes every writable setting from a JSON document as SettingsJson writes it, and its label;
// the read-only fields are not read. An error text (naming the field) when a writable one is
// missing or not valid, or the module name is not a text.
std::optional<std::string> SettingsFromJson(const QByteArray& json, TModuleSettings& settings,
                                            TBackupLabel& label);

// The settings of `wanted` that differ from `current`, by name, in the order of the listing.
std::vector<std::string> ChangedSettings(const TModuleSettings& current, const TModuleSettings& wanted);

// Which settings the module lets a write change, as the configuration dialog enables its
// controls: with its line settings locked, only its own settings (address, id, gate time,
// delimiter, add CR); with them enabled, everything in the addressable mode, and only the
// mode and the line settings in the nonaddressable one. `mode` is the mode being written.
bool SettingChangeable(const std::string& name, bool lineSettingsEnabled, std::uint8_t modeIndex);
