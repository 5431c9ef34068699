#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Misbehaviour a module can be told to show; all off by default.
struct ModuleFaults {
    bool silent = false;           // never answers
    bool badCheckSum = false;      // reply checksum one too high
    bool lowerCheckSum = false;    // reply checksum digits in lower case
    long splitGapMs = 0;           // > 0: the reply goes out in two bursts with this gap
    long splitAt = -1;             // bytes in the first burst; -1: half of the reply
    std::string extra;             // bytes sent after the reply's CR
    std::string turnaround;        // bytes before every reply: the line turning round
    long garbage = 0;              // > 0: this many noise bytes (never CR) instead of the reply
    std::optional<long> latencyMs; // overrides the bus-wide reply latency
    // Shares of the commands for this module, in percent, chosen by a pseudo-random sequence
    // that is the same in every run: left unanswered, answered with a checksum one too high.
    long dropPercent = 0;
    long corruptPercent = 0;
    // A share of the replies with one byte of the module's text changed on the line, as noise
    // on a long bus spoils it: a wrong name from a module without checksum, a bad checksum
    // from one with. Drawn only when set, so that the other shares keep their sequences.
    long spoilPercent = 0;
    long jitterMs = 0;  // > 0: each reply waits 0..jitterMs more than the latency
    // Not empty: the latencies of the module's answers in turn, the last one for all later
    // answers (a module that grows slow, or a link that grows slow on its way).
    std::vector<long> latencySteps;
    std::size_t answersGiven = 0;
    // Set: the next command for this module hangs the line up instead of being answered; the
    // value is the time until the line comes back, or -1 to stay away. Fires once.
    std::optional<long> hangUp;
    // A setting whose writes the module acknowledges but does not keep (a failing memory):
    // "id", "delimiter", "gatetime" or "config" (the record and the address); empty for none.
    std::string ignoredWrite;
};

// What a module puts on the line for one command, with the timing that goes with it.
struct ModuleAnswer {
    std::string bytes;
    std::optional<long> latencyMs;
    long extraLatencyMs = 0;  // on top of the latency
    long splitGapMs = 0;
    long splitAt = -1;
    std::optional<long> hangUp;   // instead of the bytes
    bool settingsChanged = false;
};

// One converter module on the bus: its settings as a real one keeps them, and how it answers
// the ten commands.
class Module {
public:
    unsigned address = 1;
    std::string name = "4872";
    std::string deviceId = "KV4872 SIM";
    std::string firmware = "A2.05";
    char delimiter = ':';
    unsigned gateTime = 100;
    bool lineSettingsEnabled = false;   // reported in bit 3 of the option digit
    // Hears only frames sent at its RS-485 rate (the rate code in its record), and answers at
    // that rate; otherwise it hears every frame and answers at the bus's rate.
    bool baudBound = false;
    ModuleFaults faults;

    // The eight characters of the configuration record; bit 2 of its fifth character is the
    // checksum use, so the record and UsesCheckSum never disagree.
    const std::string& ConfigField() const { return config_; }
    bool UsesCheckSum() const;
    // The rate of the RS-485 code in the record (as a module reads it: 0 is 300, B to F are
    // 115200).
    long Rs485Baud() const;
    // Whether a frame sent at `lineBaud` reaches this module.
    bool Hears(long lineBaud) const { return !baudBound || lineBaud == Rs485Baud(); }
    void SetCheckSum(bool on);
    // Eight characters without CR; false when the text does not fit.
    bool SetConfigField(const std::string& field);

    // Changes one setting or fault from its key=value form (see the help text); an error text
    // when the key is unknown or the value does not fit it.
    std::optional<std::string> Set(std::string_view key, const std::string& value);

    // The settings as key=value pairs, comma separated, values escaped: the form --module
    // and --bus read back.
    std::string Describe() const;

    // The answer to one received line (the bytes before a CR), or nothing when the line is not
    // for this module: another address, another lead character, a checksum that does not match
    // or a missing one (a module with checksum takes only checked frames, one without takes
    // the frame as it is), or the module is silent.
    std::optional<ModuleAnswer> Answer(std::string_view line);

private:
    std::string config_ = "C0662003";
    unsigned noiseState_ = 0x4872u;
    unsigned long long chanceState_ = 0x4872487248724872ull;

    std::string Frame(const std::string& text, bool withCheckSum, bool badSum) const;
    // The next number of the module's own sequence, from 0 to below `range`.
    long NextChance(long range);
    std::string ReportedConfig() const;
    std::string Noise(long count);
};

// The reply of a module to a command it does not know or whose argument it cannot take:
// "?" and its address, framed as its replies are.
inline constexpr char kInvalidCommandLead = '?';

// Parses "key=value,key=value" into a module, starting from the defaults.
std::optional<std::string> ParseModule(std::string_view text, Module& module);

// Applies "key=value,..." (blank or comma separated) to an existing module.
std::optional<std::string> ApplyKeys(std::string_view text, Module& module);

std::vector<std::string> SplitKeyList(std::string_view text);
