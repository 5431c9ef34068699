/*
 * Turns the command line into an Options value and holds the help text. ParseOptions reads the
 * arguments once from left to right; modules from --module and from the lines of --bus files go
 * through ParseModuleInto into one list, in the order given. What depends on the whole command
 * line, the clash of --usb with --com and the --fault keys, is settled after that pass. The
 * readers return an error text for the first mistake, or nothing when all went well, and may have
 * filled their target in part by then.
 */
#include "Options.h"

#include <filesystem>
#include <fstream>

#include "Text.h"
#include "ports/PortMapDirectory.h"

// The raw string ends at the first closing parenthesis directly followed by a double quote, so the
// text must not contain that pair. Backslashes stand for themselves here, which is why \xHH shows
// up as typed. Nothing ties the text to the code: an option added to ParseOptions or a key added
// to Module::Set has to be written in by hand.
const char kHelpText[] = R"(Usage: kv4872-sim [options]

Plays addressable converter modules on an RS-485 bus at the far end of a pseudo-terminal.
It registers the terminal in the serial port map as COM<n>, prints one line
  READY COM<n> <device path>
on standard output once its modules listen, and nothing else there. It removes the
entry when it ends (end of input with --exit-on-eof, "quit", Ctrl-C, SIGTERM).
SIGUSR1 unplugs the simulated adapter and SIGUSR2 plugs it in again, as the control
lines "hangup" and "back" do.

The adapter keeps a stable name, as a USB adapter's /dev/serial/by-id name: the link
by-id/kv4872-sim_<serial> in the port map directory, to which COM<n> links. It stays
with the adapter when it is unplugged and plugged in again under a new device.

Options:
  --com COM<n>       port name to register (n from 0 to 256); default: lowest free from COM1
  --usb              register no COM name: play a USB adapter that kv4872 numbers among the
                     others by its stable name; READY then gives that name's path
  --serial TEXT      serial number in the stable name (letters, digits, ".", "_", "-");
                     default: the COM name, or with --usb the process id
  --module KEYS      add a module; KEYS is key=value pairs separated by commas
  --bus FILE         add the modules of FILE, one line of KEYS each ("#" starts a comment)
  --fault KEYS       apply fault keys to every module given on the command line
  --baud N           line speed; replies are paced at 10 bits per character (default 9600)
  --latency MS       time from the end of a command on the line to the reply (default 2)
  --echo             send every received byte straight back (an adapter that echoes)
  --flood            send bytes at line rate whenever no reply is going out
  --log FILE         write the wire log to FILE ("-": standard error); default: no log
  --state FILE       rewrite FILE with the modules' settings after every change
  --exit-on-eof      end when standard input ends (for test harnesses)
  --help             this text

Module keys (values are decimal; bytes may be written as \xHH, a backslash as \\):
  addr=N             bus address 0-255 (default 1)
  name=TEXT          module name (default 4872)
  checksum=0|1       plain frames only / checked frames only (default 0); the same as bit 2
                     of the mode digit of the configuration record
  id=TEXT            device identification (default "KV4872\x20SIM")
  firmware=TEXT      firmware version (default A2.05)
  delimiter=C        delimiter character (default :)
  gatetime=N         gate time 0-65535 (default 100)
  config=FIELD       configuration record, 8 characters (default C0662003)
  linesettings=0|1   reported in bit 3 of the option digit (default 0)
  baud=N|any         N: hears only frames sent at N bit/s (the rate the program has set on
                     the terminal) and answers at N; N is one of the record's rates (300 ...
                     115200) and is kept as its RS-485 rate code, so a configuration write
                     with another code moves the module to that rate. any (default): hears
                     every frame and answers at the bus's rate
Fault keys (per module, off by default):
  silent=1           answers nothing
  badsum=1           reply checksum one too high      (modules with checksum)
  lowersum=1         reply checksum in lower case     (modules with checksum; digits
                     0-9 look the same in both cases)
  split=MS           reply in two bursts, MS apart
  splitat=N          bytes in the first burst (default: half the reply)
  extra=BYTES        bytes sent after the reply's CR
  turnaround=BYTES   bytes sent before every reply: the noise of the line turning round
  garbage=N          N noise bytes (never CR) instead of the reply
  latency=MS|bus     reply latency of this module
  jitter=MS          each reply waits 0 to MS ms more than the latency
  latencies=MS/MS... the latencies of its answers in turn; the last holds for all later ones
  drop=PERCENT       leaves this share of its commands unanswered
  corrupt=PERCENT    answers this share with a checksum one too high (modules with checksum)
  spoil=PERCENT      changes one byte of the text of this share of its replies, as a noisy
                     line does: another name without checksum, a bad checksum with one
                     (drop, corrupt, spoil and jitter follow a pseudo-random sequence of the
                     module's own that is the same in every run)
  hangup=MS|stay|off the next command for this module hangs the line up instead of an
                     answer; the port comes back after MS ms (a new device under the
                     same name) or stays away. Fires once.
  ignore=SETTING|off acknowledges writes of SETTING but keeps the old value: id,
                     delimiter, gatetime, or config (the record and the address)

Commands a module answers (AA its address in two upper-case hex digits; checksum and CR
framing as the module uses them):
  $AAM  name      $AA7  id        $AA6text  set id          $AAE  firmware
  $AAD  delimiter $AACc set delim $AA4  gate time (4 hex)   $AA3hhhh  set gate time
  $AA2  configuration record      %AANNffffffff  new address NN and record
Replies are "!AA" and the value; a write is answered by "!AA" alone, a configuration write
under the old address and checksum use, which change from the next command on. A command
for its address that the module does not know, or whose argument it cannot take, is
answered by "?AA". Frames for other addresses, with a wrong or missing checksum (or an
unexpected one), and bare CRs get no answer.

Control lines on standard input (answered in the wire log by "EV ok <line>" or
"EV error <line>: <reason>"):
  set addr=N KEYS    change module N (a later addr= in KEYS gives it a new address)
  set all KEYS       change every module
  add KEYS           add a module
  remove addr=N      remove module N
  echo on|off        send every received byte straight back, or stop
  flood on|off       send bytes at line rate whenever no reply is going out, or stop
  latency MS         bus-wide reply latency
  hangup [MS]        unplug: the device and its stable name go, the COM name stays
                     reserved; plugged in again after MS ms if given
  back               plug a hung-up line in again now (a new device under the same names)
  quit

Wire log: one line per event, "<ms> RX|TX|EV <data>". <ms> is CLOCK_MONOTONIC in ms with
three decimals. RX: a chunk read from the line; TX: a chunk handed to the line in full.
Their data is the bytes with every byte outside "!".."~" and the backslash as \xHH.
EV: start, hang-up, return, control lines and errors as text.

State file: one line per module in the KEYS form above, rewritten atomically.

Port map directory: $KV4872_PORT_MAP, else $XDG_RUNTIME_DIR/kv4872/ports, else
/tmp/kv4872-<uid>/ports; an entry that points to a live device is never replaced.
)";

namespace {

// Parses into a module of its own and appends it only on success, so a half-filled one never gets
// into the list. Addresses are not compared: two modules with the same one are both taken.
std::optional<std::string> ParseModuleInto(const std::string& text, std::vector<Module>& modules) {
    Module module;
    if (auto error = ParseModule(text, module)) return error;
    modules.push_back(module);
    return std::nullopt;
}

}  // namespace

// Adds to the list, so several --bus and --module options build one bus. Modules from the lines
// before a bad one stay in it. A file of nothing but comments adds none and is no error.
std::optional<std::string> ReadBusFile(const std::string& path, std::vector<Module>& modules) {
    // A directory opens as a stream that reads nothing: the bus would be empty without a word.
    std::error_code unknown;
    // With the error_code argument a failed test does not throw but counts as "no directory"; a
    // missing file then falls through to the open below, which reports it.
    if (std::filesystem::is_directory(path, unknown))
        return "--bus wants a file of modules, and " + path + " is a directory";
    std::ifstream file(path);
    if (!file) return "cannot read " + path;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // getline takes off the line feed only. In a file with CR LF line ends the CR would
        // otherwise stick to the last value, as SplitKeyList does not split at it, and a line
        // ending in name=A would be refused for holding a CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto first = line.find_first_not_of(" \t");
        // "#" opens a comment only as the first character after blanks. Further on it is part of
        // an item: name=A#1 keeps it, and "addr=1 # left" fails at the item "#", which has no "=".
        if (first == std::string::npos || line[first] == '#') continue;
        if (auto error = ParseModuleInto(line, modules))
            return path + ":" + std::to_string(number) + ": " + *error;
    }
    return std::nullopt;
}

// The program's own name must not be in the list, or it would be refused as an unknown argument. A
// repeated option with a single value keeps the last one, while --module, --bus and --fault add
// up.
std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, Options& options) {
    std::vector<std::string> faultLists;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Moves i on so that the loop does not take the value for an option. The next argument is
        // taken whatever it looks like: "--log --echo" logs to a file named --echo. `option` was
        // bound before the move and still names the option in the messages.
        auto needValue = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (option == "--help" || option == "-h") {
            // Parsing goes on after this, so a mistake later on the command line is still returned
            // as an error.
            options.help = true;
        } else if (option == "--echo") {
            options.echo = true;
        } else if (option == "--flood") {
            options.flood = true;
        } else if (option == "--exit-on-eof") {
            options.exitOnEof = true;
        } else if (option == "--usb") {
            options.usb = true;
        } else if (option == "--com" || option == "--serial" || option == "--module" ||
                   option == "--bus" || option == "--fault" || option == "--baud" ||
                   option == "--latency" || option == "--log" || option == "--state") {
            auto value = needValue();
            if (!value) return option + " needs a value";
            if (option == "--com") {
                auto name = NormalComName(*value);
                if (!name) return "--com wants COM<n> with n from 0 to 256, got '" + *value + "'";
                options.comName = *name;
            } else if (option == "--serial") {
                // The serial number becomes part of a file name, by-id/kv4872-sim_<serial>, so a
                // slash or a blank has no place in it.
                const bool fits = !value->empty() && value->size() <= 64 &&
                                  value->find_first_not_of(
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789._-") == std::string::npos;
                if (!fits)
                    return "--serial wants 1 to 64 letters, digits, '.', '_' or '-', got '" +
                           *value + "'";
                options.serial = *value;
            } else if (option == "--module") {
                if (auto error = ParseModuleInto(*value, options.modules)) return "--module: " + *error;
            } else if (option == "--bus") {
                if (auto error = ReadBusFile(*value, options.modules)) return error;
            } else if (option == "--fault") {
                // Kept for later, as the modules it is meant for may come further on in the
                // arguments.
                faultLists.push_back(*value);
            } else if (option == "--baud") {
                auto baud = ParseDecimal(*value, 50, 4000000);
                if (!baud) return "--baud wants a number from 50 to 4000000, got '" + *value + "'";
                options.baud = *baud;
            } else if (option == "--latency") {
                auto latency = ParseDecimal(*value, 0, 600000);
                if (!latency) return "--latency wants milliseconds, got '" + *value + "'";
                options.latencyMs = *latency;
            } else if (option == "--log") {
                options.logPath = *value;
            } else {
                // What is left here is --state. An option added to the condition above needs a
                // branch of its own before this one, or its value would end up as the state path.
                options.statePath = *value;
            }
        } else {
            return "unknown argument '" + option + "' (see --help)";
        }
    }
    // Tested after the loop, so the two clash in either order; an empty comName means that --com
    // was not given.
    if (options.usb && !options.comName.empty())
        return "--usb plays an adapter that the program names itself; it takes no --com";
    // The lists are applied in the order given and after each module's own keys, so they override
    // those and earlier lists: with --module drop=5 and --fault drop=20 the share is 20. Modules
    // read from a --bus file are in the same list and get the faults as well.
    for (const std::string& faults : faultLists)
        for (Module& module : options.modules)
            if (auto error = ApplyKeys(faults, module)) return "--fault: " + *error;
    return std::nullopt;
}
