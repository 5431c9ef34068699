/*
 * Turns a module's settings into named text and back, for listings, JSON files and single
 * assignments. Both outputs run through ForEachField, which fixes the order and JSON kind of the
 * fields and takes the writable values from SettingValueText. Both inputs end in SetFromText, so a
 * value from a JSON file meets the same limits as one from the command line. No state is kept
 * apart from constant tables. A new writable setting therefore needs an entry in Writable and a
 * branch in SetFromText, SettingValueText and ForEachField.
 */
#include "cli/ModuleSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "cli/Arguments.h"
#include "cli/JsonWriter.h"
#include "components/EchoedInput.h"
#include "components/LineText.h"
#include "components/NumberText.h"
#include "terminal/TerminalText.h"

namespace {

// What the dialog's device ID field admits.
constexpr qsizetype MaxDeviceIdLength = 32;
// The largest value GateTime's 16 bits can hold, so the cast in SetFromText loses nothing. The
// error text there spells the number out and has to change with it.
constexpr std::uint32_t MaxGateTime = 65535;

// The command line's words for the dialog's list items, in the lists' order.
constexpr std::array<std::string_view, 2> ModeWords = {"addressable", "nonaddressable"};
constexpr std::array<std::string_view, 3> InterfaceWords = {"rs485", "rs422", "rs422-multi"};
constexpr std::array<std::string_view, 3> ParityWords = {"none", "odd", "even"};
// Only the lengths are compared here. A reordered list still compiles, and its words would then
// name the wrong indexes.
static_assert(ModeWords.size() == Modes.size() && InterfaceWords.size() == Interfaces.size() &&
              ParityWords.size() == Parities.size());

// How a setting is kept in JSON.
enum class TJsonKind { Text, Number, Switch };

struct TSettingName {
    const char* name;
    TJsonKind kind;
};

// Every writable setting, in the order of the listing.
constexpr std::array<TSettingName, 12> Writable = {{
    {"id", TJsonKind::Text},
    {"delimiter", TJsonKind::Text},
    {"gatetime", TJsonKind::Number},
    {"mode", TJsonKind::Text},
    {"checksum", TJsonKind::Switch},
    {"interface", TJsonKind::Text},
    {"addcr", TJsonKind::Switch},
    {"rs485baud", TJsonKind::Number},
    {"rs232baud", TJsonKind::Number},
    {"parity", TJsonKind::Text},
    {"databits", TJsonKind::Number},
    {"stopbits", TJsonKind::Number},
}};

// The list's word at `index`; an index beyond the list stands for its last item, as a write
// would send it.
template <std::size_t N>
std::string Word(const std::array<std::string_view, N>& words, std::uint8_t index) {
    // For example, index 7 in ParityWords gives min(7, 2) = 2, "even". The template argument is
    // spelled out because the index and N - 1 differ in type, which std::min cannot deduce from.
    return std::string(words[std::min<std::size_t>(index, N - 1)]);
}

// The position of `text` in the list, or nothing. The match is exact, case included: "odd" gives 1
// in ParityWords, "Odd" gives nothing.
template <std::size_t N>
std::optional<std::uint8_t> IndexOf(const std::array<std::string_view, N>& words, const QString& text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(words[i].data(), static_cast<qsizetype>(words[i].size())))
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// Joins the list for an error text, as in "none, odd, even".
template <std::size_t N>
std::string Choices(const std::array<std::string_view, N>& words) {
    std::string text;
    for (std::string_view word : words) text += (text.empty() ? "" : ", ") + std::string(word);
    return text;
}

// These two words are also the ones setSwitch accepts and SettingsJson tests for, so the three
// must agree.
std::string OnOff(bool on) { return on ? "on" : "off"; }

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }
// Latin-1 maps each byte to the character of the same number, so no byte the module sent is lost
// on the way into JSON.
QString FromLatin1(const std::string& bytes) { return QString::fromLatin1(bytes); }

// Sets one writable setting and returns nothing, or returns the error text and leaves `settings`
// as it was: each branch checks before it assigns.
std::optional<std::string> SetFromText(TModuleSettings& settings, const std::string& name,
                                       const QString& value) {
    ModuleConfig& config = settings.Config;
    // For messages only; the comparisons below use `value` itself.
    const std::string shown = EchoedInput(value.toStdString());
    auto notOneOf = [&](const std::string& choices) {
        return name + ": '" + shown + "' is not one of " + choices;
    };
    // Generic over the list because the arrays differ in length, while each setting keeps its
    // choice as an index of the same type.
    auto setIndex = [&](auto& words, std::uint8_t& index) -> std::optional<std::string> {
        const auto found = IndexOf(words, value);
        if (!found) return notOneOf(Choices(words));
        index = *found;
        return std::nullopt;
    };
    auto setSwitch = [&](bool& flag) -> std::optional<std::string> {
        if (value != "on" && value != "off") return notOneOf("on, off");
        flag = value == "on";
        return std::nullopt;
    };
    if (name == "id") {
        // The characters the dialog's field admits: each one byte on the line, shown as itself.
        if (!IsLineText(value)) return "id: only printable characters of Latin-1 can be written";
        // Counted after the character check, when each character stands for one byte, so the limit
        // holds for bytes as well.
        if (value.size() > MaxDeviceIdLength)
            return "id: at most " + std::to_string(MaxDeviceIdLength) + " characters";
        settings.DeviceId = Latin1(value);
    } else if (name == "delimiter") {
        // Unlike the settings in Config, the delimiter is kept as its text and not as an index.
        const auto found = IndexOf(Delimiters, value);
        if (!found) return notOneOf(Choices(Delimiters));
        settings.Delimiter = std::string(Delimiters[*found]);
    } else if (name == "gatetime") {
        const auto gateTime = ReadNumber(value.toStdString(), 0, MaxGateTime);
        if (!gateTime) return "gatetime: '" + shown + "' is not a number from 0 to 65535";
        settings.GateTime = static_cast<std::uint16_t>(*gateTime);
    } else if (name == "mode") {
        return setIndex(ModeWords, config.ModeIndex);
    } else if (name == "checksum") {
        return setSwitch(config.CheckSum);
    } else if (name == "interface") {
        return setIndex(InterfaceWords, config.InterfaceIndex);
    } else if (name == "addcr") {
        return setSwitch(config.AddCR);
    } else if (name == "rs485baud") {
        return setIndex(BaudRates, config.Rs485BaudIndex);
    } else if (name == "rs232baud") {
        return setIndex(BaudRates, config.Rs232BaudIndex);
    } else if (name == "parity") {
        return setIndex(ParityWords, config.ParityIndex);
    } else if (name == "databits") {
        return setIndex(DataBits, config.DataBitsIndex);
    } else if (name == "stopbits") {
        return setIndex(StopBits, config.StopBitsIndex);
    } else if (name == "address") {
        return std::string("address: a module is moved with --address");
    } else {
        std::string names;
        for (const TSettingName& setting : Writable) names += (names.empty() ? "" : ", ") + std::string(setting.name);
        return "'" + EchoedInput(name) + "' is not a setting that can be written; these can: " + names;
    }
    return std::nullopt;
}

// Every field of the listing, with its JSON kind, in order.
void ForEachField(const TModuleSettings& settings,
                  const std::function<void(const char* name, TJsonKind kind, const std::string& text)>& field) {
    // Takes the kind from Writable so that it is stated once. The name must be in that table,
    // because the search result is used without a test for the end.
    auto writable = [&](const char* name) {
        const auto setting = std::find_if(Writable.begin(), Writable.end(), [name](const TSettingName& s) {
            return std::string_view(s.name) == name;
        });
        field(name, setting->kind, SettingValueText(settings, name));
    };
    field("address", TJsonKind::Number, std::to_string(settings.Address));
    field("name", TJsonKind::Text, settings.Name);
    writable("id");
    field("firmware", TJsonKind::Text, settings.Firmware);
    writable("delimiter");
    writable("gatetime");
    writable("mode");
    writable("checksum");
    writable("interface");
    // Absent from Writable, so its kind is given here, and SettingsFromJson neither requires nor
    // applies it.
    field("linesettings", TJsonKind::Switch, OnOff(settings.Config.LineSettingsEnabled));
    writable("addcr");
    writable("rs485baud");
    writable("rs232baud");
    writable("parity");
    writable("databits");
    writable("stopbits");
    field("config", TJsonKind::Text, settings.ConfigField);
}

}  // namespace

std::string SettingValueText(const TModuleSettings& settings, const std::string& name) {
    const ModuleConfig& config = settings.Config;
    if (name == "id") return settings.DeviceId;
    if (name == "delimiter") return settings.Delimiter;
    if (name == "gatetime") return std::to_string(settings.GateTime);
    if (name == "mode") return Word(ModeWords, config.ModeIndex);
    if (name == "checksum") return OnOff(config.CheckSum);
    if (name == "interface") return Word(InterfaceWords, config.InterfaceIndex);
    if (name == "addcr") return OnOff(config.AddCR);
    if (name == "rs485baud") return Word(BaudRates, config.Rs485BaudIndex);
    if (name == "rs232baud") return Word(BaudRates, config.Rs232BaudIndex);
    if (name == "parity") return Word(ParityWords, config.ParityIndex);
    if (name == "databits") return Word(DataBits, config.DataBitsIndex);
    if (name == "stopbits") return Word(StopBits, config.StopBitsIndex);
    // Reached for names that are not writable, "firmware" among them.
    return {};
}

std::string SettingsText(const TModuleSettings& settings) {
    std::string text;
    ForEachField(settings, [&text](const char* name, TJsonKind, const std::string& value) {
        text += std::string(name) + "=" + Printable(value) + "\n";
    });
    return text;
}

QByteArray SettingsJson(const TModuleSettings& settings, bool indented) {
    TJsonWriter json(indented);
    ForEachField(settings, [&json](const char* name, TJsonKind kind, const std::string& value) {
        switch (kind) {
            case TJsonKind::Text: json.Add(name, FromLatin1(value)); break;
            // The text of a Number field has to be digits, since std::stoll throws when it finds
            // no number.
            case TJsonKind::Number: json.Add(name, std::int64_t{std::stoll(value)}); break;
            case TJsonKind::Switch: json.Add(name, value == "on"); break;
        }
    });
    return json.Finish();
}

std::optional<std::string> SetSetting(TModuleSettings& settings, const std::string& name,
                                      const std::string& value) {
    return SetFromText(settings, name, QString::fromLocal8Bit(value));
}

// Fields are applied as the loop reaches them, so after an error `settings` may already hold the
// earlier ones and should not be used as a whole. Read-only members keep what they held before the
// call.
std::optional<std::string> SettingsFromJson(const QByteArray& json, TModuleSettings& settings,
                                            TBackupLabel& label) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return "not a JSON document: " + error.errorString().toStdString() + " at byte " +
               std::to_string(error.offset);
    if (!document.isObject()) return "not a JSON object";
    const QJsonObject object = document.object();
    std::vector<QString> known;
    // Only the names matter here, so default settings serve as the source and the values are
    // ignored.
    ForEachField({}, [&known](const char* name, TJsonKind, const std::string&) { known.emplace_back(name); });
    label = {};
    // Unknown fields are collected and do not fail the call. Read-only ones such as "firmware"
    // count as known.
    for (auto field = object.begin(); field != object.end(); ++field)
        if (std::find(known.begin(), known.end(), field.key()) == known.end())
            label.UnknownFields.push_back(EchoedInput(field.key().toStdString()));
    // An absent name is accepted and leaves ModuleName empty, but a JSON null is not undefined and
    // is refused as not a text.
    if (const QJsonValue name = object.value(QLatin1String("name")); !name.isUndefined()) {
        if (!name.isString()) return "the field \"name\" is not a text";
        label.ModuleName = Latin1(name.toString());
    }
    for (const TSettingName& setting : Writable) {
        const std::string name = setting.name;
        const QJsonValue value = object.value(QLatin1String(setting.name));
        if (value.isUndefined()) return "the field \"" + name + "\" is missing";
        QString text;
        switch (setting.kind) {
            case TJsonKind::Text:
                if (!value.isString()) return "the field \"" + name + "\" is not a text";
                text = value.toString();
                break;
            case TJsonKind::Number: {
                // A value that is no number becomes -1, below the range. This range is wider than
                // a setting's own: a gatetime of 70000 passes here and is refused by SetFromText.
                const auto number = WholeNumberValue(value.toDouble(-1), 0, UINT32_MAX);
                if (!value.isDouble() || !number)
                    return "the field \"" + name + "\" is not a whole number from 0 to " + std::to_string(UINT32_MAX);
                text = QString::number(*number);
                break;
            }
            case TJsonKind::Switch:
                if (!value.isBool()) return "the field \"" + name + "\" is not true or false";
                text = value.toBool() ? "on" : "off";
                break;
        }
        // The setting's own message follows the prefix, as in "the field gatetime: '70000' is not
        // a number from 0 to 65535".
        if (auto problem = SetFromText(settings, name, text)) return "the field " + *problem;
    }
    return std::nullopt;
}

// Compares printed values, not indexes, so an index beyond its list equals the last item and is
// not reported as a change.
std::vector<std::string> ChangedSettings(const TModuleSettings& current, const TModuleSettings& wanted) {
    std::vector<std::string> changed;
    for (const TSettingName& setting : Writable)
        if (SettingValueText(current, setting.name) != SettingValueText(wanted, setting.name))
            changed.emplace_back(setting.name);
    return changed;
}

bool SettingChangeable(const std::string& name, bool lineSettingsEnabled, std::uint8_t modeIndex) {
    // 0 is the position of "addressable" in ModeWords.
    const bool addressable = modeIndex == 0;
    static const std::vector<std::string> lineSettings = {"mode", "interface", "rs485baud", "rs232baud",
                                                          "parity", "databits", "stopbits"};
    if (std::find(lineSettings.begin(), lineSettings.end(), name) != lineSettings.end())
        return lineSettingsEnabled;
    // Kept out of the list above because it needs the addressable mode too: with line settings
    // enabled and mode 1, "parity" may change but "checksum" may not.
    if (name == "checksum") return lineSettingsEnabled && addressable;
    // address, id, gatetime, delimiter, addcr
    return !lineSettingsEnabled || addressable;
}
