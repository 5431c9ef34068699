#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/EchoFilter.h"

// What the command line asks for, read strictly: every option belongs to the subcommand it
// is given to, every number is checked for its digits and its range, and anything else is an
// error told to the user, never a guess.
struct TArguments {
    enum class TCommand { Help, Version, Ports, Scan, Read, Write, Send, Monitor };
    TCommand Command = TCommand::Help;
    // With Help: the subcommand whose help is asked for; empty for the overview.
    std::string HelpTopic;

    std::string Port;                  // a COM name or a device path, as given
    std::uint8_t Address = 0;          // read, write
    std::string Line;                  // send: the command line, as given
    bool Json = false;
    bool CheckSum = false;             // read, write, send: frames carry a checksum
    std::vector<std::uint32_t> Bauds;  // one for read, write and send; several for scan
    std::optional<std::uint32_t> TimeOut;  // ms
    int From = 0, To = 255;            // scan
    bool Quick = false;                // scan: the quick search
    TEchoMode Echo = emAutomatic;      // whether the adapter gives back what it sends
    std::optional<std::string> SavePath;   // read
    std::vector<std::pair<std::string, std::string>> Sets;  // write: name, value
    std::optional<std::string> FromPath;   // write
    bool Force = false;                // write --from: a backup of another module, or with unknown fields
    std::optional<std::uint8_t> NewAddress;  // write
    std::uint32_t Repeat = 1;          // send; 0: until interrupted
    std::uint32_t IntervalMs = 500;    // send
    bool StopOnLoss = false;           // send --repeat: end at the first loss of the port
    std::optional<std::string> LogPath;  // send, monitor: the log file, text or CSV
    std::optional<std::string> ModulesPath;  // monitor: a scan's output; none: scan first
    std::uint32_t Rounds = 0;          // monitor; 0: by the duration or until interrupted
    std::optional<std::uint32_t> DurationSeconds;  // monitor
    std::uint32_t PaceMs = 0;          // monitor: 0 as fast as the line allows
};

// The command line without the program's name. Either the arguments, or what is wrong with
// them in a sentence for the user.
struct TParsedArguments {
    std::optional<TArguments> Arguments;
    std::string Error;
    std::string Subcommand;  // as far as it was understood, for the "--help" hint
};
TParsedArguments ParseArguments(const std::vector<std::string>& words);

// The usage texts: the overview (empty topic) or one subcommand's.
std::string HelpText(const std::string& topic);

// The one reader of numbers on the command line: decimal digits only, within low..high.
std::optional<std::uint32_t> ReadNumber(const std::string& text, std::uint32_t low, std::uint32_t high);
