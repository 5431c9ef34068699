/*
 * Turns the words of a command line into checked arguments or into one error sentence. A table
 * gives the positionals and options of each subcommand; the parser looks the first word up there,
 * then walks the rest, storing flags itself and passing option values on to be converted and
 * range-checked. Positionals are only judged after that walk, then the combinations of options,
 * and last the default baud rate is filled in. Each step returns an error text or nothing, and the
 * first error ends the parsing. The result carries arguments only when no step failed.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <map>

#include "components/EchoedInput.h"
#include "components/NumberText.h"
#include "serial/LineTiming.h"

namespace {

using TCommand = TArguments::TCommand;

// The error texts in TakeOption repeat these limits as literal numbers, so a change here needs the
// text changed too: MaxDuration is 7 * 24 * 3600 = 604800, the figure named for --duration.
constexpr std::uint32_t MaxAddress = 255;
constexpr std::uint32_t MaxTimeOut = 60000;
constexpr std::uint32_t MaxRepeat = 1000000;
constexpr std::uint32_t MaxInterval = 3600000;
constexpr std::uint32_t MaxDuration = 7 * 24 * 3600;

// The parser uses takesValue to decide whether the following word belongs to the option. A new
// option with a value needs a branch in TakeOption; one without needs its flag set in
// ParseArguments.
struct TOption {
    const char* name;
    bool takesValue;
    bool repeatable;
};

// The order of the positionals counts: TakePositionals takes the port from index 0 and the address
// or the command line from index 1, and names a missing one by its index.
struct TSubcommand {
    const char* name;
    TCommand command;
    std::vector<const char*> positionals;
    std::vector<TOption> options;
};

// Options shared by several subcommands are defined once, so that they behave alike wherever the
// table lists them.
const TOption Json{"json", false, false};
const TOption Help{"help", false, false};
const TOption CheckSum{"checksum", false, false};
const TOption Baud{"baud", true, false};
const TOption TimeOut{"timeout", true, false};
const TOption Echo{"echo", true, false};

const std::vector<TSubcommand>& Subcommands() {
    // Built at the first call and kept until the program ends, so the pointers that FindSubcommand
    // gives out stay valid.
    static const std::vector<TSubcommand> subcommands = {
        {"ports", TCommand::Ports, {}, {Json, Help}},
        {"scan",
         TCommand::Scan,
         {"PORT"},
         {Json,
          Help,
          Baud,
          TimeOut,
          Echo,
          {"from", true, false},
          {"to", true, false},
          {"quick", false, false}}},
        {"read",
         TCommand::Read,
         {"PORT", "ADDRESS"},
         {Json, Help, CheckSum, Baud, TimeOut, Echo, {"save", true, false}}},
        {"write",
         TCommand::Write,
         {"PORT", "ADDRESS"},
         {Json,
          Help,
          CheckSum,
          Baud,
          TimeOut,
          Echo,
          {"set", true, true},
          {"from", true, false},
          {"force", false, false},
          {"address", true, false}}},
        {"send",
         TCommand::Send,
         {"PORT", "COMMAND"},
         {Json,
          Help,
          CheckSum,
          Baud,
          TimeOut,
          Echo,
          {"repeat", true, false},
          {"interval", true, false},
          {"stop-on-loss", false, false},
          {"log", true, false}}},
        {"monitor",
         TCommand::Monitor,
         {"PORT"},
         {Json,
          Help,
          Baud,
          TimeOut,
          Echo,
          {"modules", true, false},
          {"rounds", true, false},
          {"duration", true, false},
          {"pace", true, false},
          {"log", true, false}}},
    };
    return subcommands;
}

// The name must match exactly, letter case included; null means there is no such subcommand, and
// callers test for it.
const TSubcommand* FindSubcommand(const std::string& name) {
    for (const TSubcommand& subcommand : Subcommands())
        if (name == subcommand.name) return &subcommand;
    return nullptr;
}

std::string BaudList() {
    std::string list;
    // The separator goes before each rate but the first, so the list neither starts nor ends with
    // a comma.
    for (std::uint32_t baud : SetupBaudRates) list += (list.empty() ? "" : ", ") + std::to_string(baud);
    return list;
}

// Reads the value of one option into the arguments; an error text when it is not right.
std::optional<std::string> TakeOption(TArguments& arguments, const std::string& name,
                                      const std::string& value, TCommand command) {
    // Converts the option's value into whatever type the target has, such as int, uint8_t or
    // uint32_t. The cast follows the range check, so a uint8_t target needs a high bound of 255 at
    // most. On an error the target keeps what it held.
    auto number = [&](std::uint32_t low, std::uint32_t high, const std::string& what,
                      auto& into) -> std::optional<std::string> {
        const auto read = ReadNumber(value, low, high);
        if (!read) return "--" + name + ": '" + EchoedInput(value) + "' is not " + what;
        into = static_cast<std::remove_reference_t<decltype(into)>>(*read);
        return std::nullopt;
    };
    const std::string addressRange = "an address from 0 to 255";
    if (name == "baud") {
        std::string rest = value;
        // Takes the comma-separated rates one by one. The test stands at the end so that an empty
        // value still goes through the check once instead of passing unread.
        do {
            const auto comma = rest.find(',');
            const std::string item = rest.substr(0, comma);
            // The number only has to fit 32 bits here; the search in SetupBaudRates is what
            // decides whether the rate is accepted.
            const auto baud = ReadNumber(item, 1, UINT32_MAX);
            if (!baud || std::find(SetupBaudRates.begin(), SetupBaudRates.end(), *baud) == SetupBaudRates.end())
                return "--baud: '" + EchoedInput(item) + "' is not one of " + BaudList();
            if (std::find(arguments.Bauds.begin(), arguments.Bauds.end(), *baud) != arguments.Bauds.end())
                return "--baud: " + EchoedInput(item) + " is given twice";
            arguments.Bauds.push_back(*baud);
            // With "9600,19200" the comma is at 4, so the item is "9600" and the rest "19200"; the
            // next pass finds no comma and empties the rest, which ends the loop. After "9600,"
            // the rest is empty although a comma was found, which would otherwise end the loop
            // without an error.
            rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            if (comma != std::string::npos && rest.empty()) return "--baud: a baud rate is missing after ','";
        } while (!rest.empty());
        if (command != TCommand::Scan && arguments.Bauds.size() > 1)
            return "--baud: one baud rate only (several are for scan)";
        return std::nullopt;
    }
    if (name == "echo") {
        static const std::map<std::string, TEchoMode> modes = {
            {"automatic", emAutomatic}, {"never", emNever}, {"always", emAlways}};
        const auto mode = modes.find(value);
        if (mode == modes.end()) return "--echo: '" + EchoedInput(value) + "' is not automatic, never or always";
        arguments.Echo = mode->second;
        return std::nullopt;
    }
    if (name == "timeout") {
        // Read into a local first, so that the optional is filled only by an accepted value and
        // otherwise still says that no time-out was given.
        std::uint32_t ms = 0;
        if (auto error = number(1, MaxTimeOut, "a time in ms from 1 to 60000", ms)) return error;
        arguments.TimeOut = ms;
        return std::nullopt;
    }
    // --from has two meanings: the first address for scan, a file path for write. This test must
    // stay before the plain "from" branch below, which would store scan's address as a path.
    if (name == "from" && command == TCommand::Scan) return number(0, MaxAddress, addressRange, arguments.From);
    if (name == "to") return number(0, MaxAddress, addressRange, arguments.To);
    if (name == "from") {
        arguments.FromPath = value;
        return std::nullopt;
    }
    if (name == "save") {
        arguments.SavePath = value;
        return std::nullopt;
    }
    if (name == "log") {
        arguments.LogPath = value;
        return std::nullopt;
    }
    if (name == "set") {
        // Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". An empty
        // value, as in "a=", is let through; an empty name is not.
        const auto equals = value.find('=');
        if (equals == std::string::npos || equals == 0) return "--set: '" + EchoedInput(value) + "' is not NAME=VALUE";
        const std::string setting = value.substr(0, equals);
        // The option itself may be repeated, so the parser's count does not catch a setting named
        // twice; this search does.
        for (const auto& [given, _] : arguments.Sets)
            if (given == setting) return "--set: " + EchoedInput(setting) + " is given twice";
        arguments.Sets.emplace_back(setting, value.substr(equals + 1));
        return std::nullopt;
    }
    if (name == "address") {
        std::uint8_t address = 0;
        if (auto error = number(0, MaxAddress, addressRange, address)) return error;
        arguments.NewAddress = address;
        return std::nullopt;
    }
    if (name == "modules") {
        arguments.ModulesPath = value;
        return std::nullopt;
    }
    if (name == "rounds") return number(1, MaxRepeat, "a count from 1 to 1000000", arguments.Rounds);
    if (name == "duration") {
        std::uint32_t seconds = 0;
        if (auto error = number(1, MaxDuration, "a time in seconds from 1 to 604800", seconds)) return error;
        arguments.DurationSeconds = seconds;
        return std::nullopt;
    }
    if (name == "pace") return number(0, MaxInterval, "a time in ms from 0 to 3600000", arguments.PaceMs);
    if (name == "repeat") return number(0, MaxRepeat, "a count from 0 to 1000000", arguments.Repeat);
    if (name == "interval") return number(0, MaxInterval, "a time in ms from 0 to 3600000", arguments.IntervalMs);
    return "--" + name + ": not handled";  // a table entry without a reader: a fault here
}

std::optional<std::string> TakePositionals(TArguments& arguments, const TSubcommand& subcommand,
                                           const std::vector<std::string>& positionals) {
    // The number of words given is also the index of the first one missing: "read COM3" has one,
    // and index 1 names ADDRESS.
    if (positionals.size() < subcommand.positionals.size())
        return std::string(subcommand.positionals[positionals.size()]) + " is missing";
    if (positionals.size() > subcommand.positionals.size())
        return "unexpected argument '" + EchoedInput(positionals[subcommand.positionals.size()]) + "'";
    if (!positionals.empty()) arguments.Port = positionals[0];
    if (arguments.Command == TCommand::Read || arguments.Command == TCommand::Write) {
        // Index 1 exists here because the counts were compared above and the table lists two
        // positionals for read and write. The same holds for send below.
        const auto address = ReadNumber(positionals[1], 0, MaxAddress);
        if (!address) return "ADDRESS: '" + EchoedInput(positionals[1]) + "' is not an address from 0 to 255 (in decimal)";
        arguments.Address = static_cast<std::uint8_t>(*address);
    }
    if (arguments.Command == TCommand::Send) {
        arguments.Line = positionals[1];
        if (arguments.Line.empty()) return "COMMAND is empty";
    }
    return std::nullopt;
}

// The checks that take more than one option into account.
std::optional<std::string> CheckTogether(const TArguments& arguments) {
    // Equal bounds are allowed and mean a single address. With one bound given, the other keeps
    // its default of 0 or 255, so the comparison still holds.
    if (arguments.Command == TCommand::Scan && arguments.From > arguments.To)
        return "--from " + std::to_string(arguments.From) + " is above --to " + std::to_string(arguments.To);
    // Zero rounds can only mean that --rounds was not given, since TakeOption accepts 1 or more.
    if (arguments.Command == TCommand::Monitor && arguments.Rounds != 0 && arguments.DurationSeconds)
        return "--rounds and --duration cannot be given together";
    if (arguments.Command == TCommand::Write) {
        if (!arguments.Sets.empty() && arguments.FromPath) return "--set and --from cannot be given together";
        if (arguments.Force && !arguments.FromPath) return "--force goes with --from FILE only";
        // A new address alone is enough for a write, and it may also go together with --set or
        // --from.
        if (arguments.Sets.empty() && !arguments.FromPath && !arguments.NewAddress)
            return "nothing to write: give --set NAME=VALUE, --from FILE or --address NEW";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> ReadNumber(const std::string& text, std::uint32_t low, std::uint32_t high) {
    const auto value = ReadDecimalDigits(text);
    // The bounds are compared before the value is narrowed, so a number too large for 32 bits is
    // refused rather than cut down to one that fits. Both bounds are inclusive.
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

TParsedArguments ParseArguments(const std::vector<std::string>& words) {
    TParsedArguments parsed;
    TArguments arguments;
    // Returns the result with its Arguments still empty, which is how the caller recognises a
    // failure. A Subcommand stored before the error is kept for the help hint.
    auto fail = [&parsed](std::string error) {
        parsed.Error = std::move(error);
        return parsed;
    };
    if (words.empty()) return fail("a command is missing");
    const std::string& first = words[0];
    if (first == "--help" || first == "-h" || first == "help") {
        if (words.size() > 2) return fail("help takes one command at most");
        arguments.Command = TCommand::Help;
        if (words.size() == 2) {
            if (!FindSubcommand(words[1])) return fail("'" + EchoedInput(words[1]) + "' is not a command");
            arguments.HelpTopic = words[1];
        }
        parsed.Arguments = arguments;
        return parsed;
    }
    if (first == "--version") {
        if (words.size() > 1) return fail("--version takes no arguments");
        arguments.Command = TCommand::Version;
        parsed.Arguments = arguments;
        return parsed;
    }
    const TSubcommand* subcommand = FindSubcommand(first);
    if (!subcommand) return fail("'" + EchoedInput(first) + "' is not a command");
    parsed.Subcommand = first;
    arguments.Command = subcommand->command;

    std::vector<std::string> positionals;
    // Counts by option name, so "--json" and "--json=x" are the same option here.
    std::map<std::string, int> seen;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and an empty word count as positionals. A word such as "-5" does not, and
        // ends as an unknown option unless "--" came before it.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "-h") {
            // Parsing goes on after a request for help, so a wrong option later in the line is
            // still reported.
            arguments.Command = TCommand::Help;
            continue;
        }
        if (word[1] != '-') return fail("unknown option '" + EchoedInput(word) + "'");
        const auto equals = word.find('=');
        // For "--set=a=b" the first '=' is at 5, so the name is the 3 characters from index 2,
        // "set", and the value is "a=b".
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto option = std::find_if(subcommand->options.begin(), subcommand->options.end(),
                                         [&name](const TOption& o) { return name == o.name; });
        if (option == subcommand->options.end())
            return fail("unknown option '--" + EchoedInput(name) + "' for " + first);
        if (++seen[name] > 1 && !option->repeatable) return fail("--" + name + " is given twice");
        if (!option->takesValue) {
            if (equals != std::string::npos) return fail("--" + name + " takes no value");
            if (name == "help") arguments.Command = TCommand::Help;
            if (name == "json") arguments.Json = true;
            if (name == "checksum") arguments.CheckSum = true;
            if (name == "quick") arguments.Quick = true;
            if (name == "force") arguments.Force = true;
            if (name == "stop-on-loss") arguments.StopOnLoss = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is the value whatever it looks like, even with a leading '-'. Moving
            // the index on keeps the loop from reading it again.
            value = words[++i];
        } else {
            return fail("--" + name + " needs a value");
        }
        // Passes the subcommand's own command, because arguments.Command may already have been
        // changed to Help, and --from depends on it.
        if (auto error = TakeOption(arguments, name, value, subcommand->command)) return fail(*error);
    }
    // Comes before the positionals are checked, so "read --help" works without a port or an
    // address.
    if (arguments.Command == TCommand::Help) {
        arguments.HelpTopic = first;
        parsed.Arguments = arguments;
        return parsed;
    }
    if (auto error = TakePositionals(arguments, *subcommand, positionals)) return fail(*error);
    if (auto error = CheckTogether(arguments)) return fail(*error);
    // Later code can rely on at least one baud rate; a scan without --baud also gets just this
    // one.
    if (arguments.Bauds.empty()) arguments.Bauds.push_back(9600);
    parsed.Arguments = arguments;
    return parsed;
}
